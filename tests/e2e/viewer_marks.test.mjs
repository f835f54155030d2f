// Marks made from a text selection land on the selected words even when the document was
// scrolled between selecting and acting: the place is taken from the selection when the action
// runs, not from where the words were on screen at mouse-up. Opening the document and marking it
// asks the engine only for commands the view is allowed.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { boxOf, selectText } from './lib/selection.mjs';
import { openSample, openSession } from './lib/session.mjs';

const SCROLL = 200;
const TOLERANCE = 1.5; // px the mark may fall short of the words (stored in percent, drawn back)
const SLACK = 8; // px it may reach past them: the selection spans the font's whole line height

describe('viewer: marks after scrolling', () => {
  let session;
  let page;
  let pageErrors;
  const refused = [];

  before(async () => {
    session = await openSession({ navigate: false });
    ({ page, pageErrors } = session);
    page.on('response', (response) => {
      if (response.status() === 403) refused.push(new URL(response.url()).pathname);
    });
    await page.goto(session.server.url);
    await openSample(page);
  });

  after(async () => {
    await session?.close();
  });

  const viewer = () => page.getByRole('region', { name: 'PDF document viewer' });

  /** Page 1's text spans long enough to select, top to bottom. */
  async function sentences(count) {
    await page.locator('[data-page-number="1"] .kelvra-text-layer span').first().waitFor({ state: 'attached' });
    const texts = await page.locator('[data-page-number="1"] .kelvra-text-layer span').evaluateAll((spans) =>
      spans.map((span) => span.textContent.trim()).filter((text) => text.length >= 24),
    );
    // Unique texts only: the selection helper finds a span by its text.
    const unique = texts.filter((text, index) => texts.findIndex((other) => other.includes(text) || text.includes(other)) === index);
    assert.ok(unique.length >= count, `page 1 has ${unique.length} selectable lines`);
    return unique.slice(0, count);
  }

  /** Selects `text`, scrolls the document down by SCROLL px, then presses `key`. */
  async function selectScrollAndPress(text, key) {
    await viewer().evaluate((element) => element.scrollTo(0, 0));
    await selectText(page, text);
    const before = await viewer().evaluate((element) => element.scrollTop);
    await viewer().evaluate((element, by) => element.scrollBy(0, by), SCROLL);
    await page.waitForFunction(([start, by]) => document.querySelector('[aria-label="PDF document viewer"]').scrollTop === start + by, [before, SCROLL]);
    await page.keyboard.press(key);
  }

  /** The mark covers the words' box, and reaches no further than a line's leading beyond it. */
  async function assertCovers(mark, text) {
    const span = page.locator('[data-page-number="1"] .kelvra-text-layer span', { hasText: text }).first();
    const [m, t] = [await boxOf(mark), await boxOf(span)];
    const outside = { left: t.x - m.x, top: t.y - m.y, right: m.x + m.width - (t.x + t.width), bottom: m.y + m.height - (t.y + t.height) };
    for (const [side, by] of Object.entries(outside)) {
      assert.ok(by >= -TOLERANCE && by <= SLACK, `${side}: the mark reaches ${by.toFixed(1)} px past the words ${JSON.stringify(text)}: ${JSON.stringify({ m, t })}`);
    }
  }

  it('highlight, underline and strike-through cover the selected words', async () => {
    const lines = await sentences(3);
    const cases = [
      { key: 'h', type: 'highlight', text: lines[0] },
      { key: 'u', type: 'underline', text: lines[1] },
      { key: 's', type: 'strikethrough', text: lines[2] },
    ];
    for (const { key, type, text } of cases) {
      await selectScrollAndPress(text, key);
      const mark = page.locator(`[data-page-number="1"] [data-overlay-type="${type}"]`).last();
      await mark.waitFor();
      await assertCovers(mark, text);
    }
  });

  it('a note is placed on the selected words', async () => {
    const [, , , text] = await sentences(4);
    await selectScrollAndPress(text, 'n');
    const dialog = page.getByRole('dialog', { name: 'Add Note' });
    await dialog.getByPlaceholder('Enter your note...').fill('Check this clause');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const note = page.locator('[data-page-number="1"] [data-overlay-type="note"]').last();
    await note.waitFor();
    await assertCovers(note, text);
  });

  it('raised no page errors', () => {
    assert.deepEqual(pageErrors, []);
  });

  it('no command was refused', () => {
    assert.deepEqual(refused, []);
  });
});
