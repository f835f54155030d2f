// The keyboard and the guided tours against `kelvra serve` in headless Chromium: the command
// palette (filtering, running, five recents), the shortcut keys and their list, and the basics
// tour on a first visit (start, placement, skip, remembered across a reload).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { multiPagePdf } from './lib/pdf.mjs';
import { BASICS_TOUR_KEY, openSample, openSession, snapshot } from './lib/session.mjs';

const storedValues = (page) => page.evaluate(() => fetch('/ipc/kv.getAll', { method: 'POST', body: '{}' }).then((r) => r.json()));

const palette = (page) => page.getByRole('dialog', { name: 'Command palette' });
const rowIds = (page) => palette(page).locator('[data-command-id]').evaluateAll((rows) => rows.map((row) => row.dataset.commandId));

async function openPalette(page) {
  await page.keyboard.press('Control+k');
  await palette(page).waitFor();
  // The field takes the keyboard 100 ms after opening.
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Search commands...');
}

/** Opens the palette, filters by `query` and runs the first row with Enter. */
async function runCommand(page, query, expectedId) {
  await openPalette(page);
  await page.keyboard.type(query);
  await page.locator(`[data-command-id="${expectedId}"][aria-selected="true"]`).waitFor();
  await page.keyboard.press('Enter');
  await palette(page).waitFor({ state: 'hidden' });
}

const shownPage = (page, number) => page.locator(`[data-thumbnail-page="${number}"][aria-current="page"]`).waitFor();

describe('command palette and keyboard shortcuts', () => {
  let session;
  let page;

  before(async () => {
    session = await openSession();
    ({ page } = session);
    await page.getByRole('button', { name: 'Try sample PDF' }).waitFor();
  });

  after(async () => {
    await session?.close();
  });

  it('Ctrl+K opens the palette; without a document it lists only what needs none', async () => {
    await openPalette(page);
    await palette(page).getByPlaceholder('Search commands...').waitFor();
    assert.deepEqual(await rowIds(page), ['delete-all-data', 'keyboard-shortcuts', 'basics-tour']);
    for (const hint of ['↑↓', 'Navigate', 'Enter', 'Select', 'Close']) await palette(page).getByText(hint, { exact: true }).first().waitFor();
    await page.keyboard.type('zzz');
    await palette(page).getByText('No commands found').waitFor();
    // Ctrl+K again closes it, as Escape does.
    await page.keyboard.press('Control+k');
    await palette(page).waitFor({ state: 'hidden' });
  });

  it('"sdoc" offers "Summarize Entire Document" once the text is read; Enter opens the AI panel', async () => {
    await openSample(page);
    await page.getByRole('progressbar', { name: 'Extracting text for AI features' }).waitFor({ state: 'hidden' });
    await openPalette(page);
    await page.keyboard.type('sdoc');
    const row = palette(page).getByRole('option', { name: /Summarize Entire Document/ });
    await row.waitFor();
    assert.equal(await row.getAttribute('aria-selected'), 'true');
    await snapshot(page, 'command-palette-sdoc.png');
    await page.keyboard.press('Enter');
    await palette(page).waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Close AI panel' }).click();
  });

  it('six different commands keep the five most recent, most recent first', async () => {
    // The sample has one page; turning pages needs more.
    await page.setInputFiles('#header-pdf-input', { name: 'five.pdf', mimeType: 'application/pdf', buffer: multiPagePdf({ pageCount: 5 }) });
    await page.getByRole('heading', { name: 'five.pdf' }).waitFor();
    await shownPage(page, 1);
    await runCommand(page, 'next page', 'next-page');
    await shownPage(page, 2);
    await runCommand(page, 'previous page', 'prev-page');
    await shownPage(page, 1);
    page.once('dialog', (dialog) => void dialog.accept('2'));
    await runCommand(page, 'go to page', 'go-to-page');
    await shownPage(page, 2);
    await runCommand(page, 'toggle outline', 'toggle-outline');
    await page.locator('[data-thumbnail-page]').first().waitFor({ state: 'detached' });
    await runCommand(page, 'keyboard', 'keyboard-shortcuts');
    await page.getByRole('dialog', { name: 'Keyboard Shortcuts' }).getByRole('button', { name: 'Close' }).click();

    const expected = ['keyboard-shortcuts', 'toggle-outline', 'go-to-page', 'prev-page', 'next-page'];
    await page.waitForFunction(async (want) => {
      const stored = await fetch('/ipc/kv.getAll', { method: 'POST', body: '{}' }).then((r) => r.json());
      return stored.commandPalette_recentCommands === want;
    }, JSON.stringify(expected));

    // Without a query the recent ones come first, badged, above "ALL COMMANDS".
    await openPalette(page);
    const ids = await rowIds(page);
    assert.deepEqual(ids.slice(0, 5), expected);
    assert.ok(!ids.slice(5).some((id) => expected.includes(id)), 'a recent command is listed twice');
    assert.equal(await palette(page).getByText('Recent', { exact: true }).count(), 5);
    await palette(page).getByText('ALL COMMANDS').waitFor();
    await snapshot(palette(page), 'command-palette-recents.png');
    // Down moves the selection, Escape closes.
    await page.keyboard.press('ArrowDown');
    await palette(page).locator('[data-command-id="toggle-outline"][aria-selected="true"]').waitFor();
    await page.keyboard.press('Escape');
    await palette(page).waitFor({ state: 'hidden' });
    await runCommand(page, 'outline', 'toggle-outline');
    await page.locator('[data-thumbnail-page]').first().waitFor();
  });

  it('"?" shows the shortcut list with Linux key names; Shift+→ and Shift+← turn pages', async () => {
    await page.keyboard.press('Shift+ArrowLeft');
    await shownPage(page, 1);
    await page.keyboard.press('Shift+ArrowRight');
    await shownPage(page, 2);

    await page.keyboard.press('?');
    const dialog = page.getByRole('dialog', { name: 'Keyboard Shortcuts' });
    await dialog.waitFor();
    await dialog.getByText('Windows / Linux').waitFor();
    for (const group of ['Navigation', 'Actions', 'AI', 'General']) await dialog.getByRole('heading', { name: group, exact: true }).waitFor();
    const keys = await dialog.locator('kbd').allTextContents();
    for (const key of ['Ctrl', 'Shift', 'Enter', 'K', 'F', 'S', 'Esc', '?', 'Ctrl + K']) assert.ok(keys.includes(key), `no key cap "${key}" in ${keys}`);
    assert.ok(!keys.some((key) => /[⌘⇧↵]/.test(key)), `macOS key names on Linux: ${keys}`);
    await dialog.getByText('to open the command palette for quick access to all features.').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });
});

describe('product tours on a first visit', () => {
  let session;
  let page;
  const infoLines = [];

  before(async () => {
    session = await openSession({ tourDone: false });
    ({ page } = session);
    page.on('console', (message) => {
      if (message.type() === 'info') infoLines.push(message.text());
    });
  });

  after(async () => {
    await session?.close();
  });

  const tourCard = () => page.getByRole('dialog', { name: /./ }).filter({ hasText: /STEP \d+ OF \d+/ });

  it('starts the basics tour 1.5 s after the first document opens', async () => {
    // The page notes when the document's name and then the tour card first appear. The delay is
    // measured from before the click: the workspace starts its timer when it has the document,
    // which can be a frame before the header shows its name, so the name is no exact anchor.
    await page.evaluate(() => {
      window.__seen = { start: performance.now() };
      new MutationObserver(() => {
        const text = document.body.textContent;
        if (!window.__seen.document && document.querySelector('header h2')?.textContent === 'sample-document.pdf') window.__seen.document = performance.now();
        if (!window.__seen.tour && text.includes('Welcome to Kelvra')) window.__seen.tour = performance.now();
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await page.getByRole('button', { name: 'Try sample PDF' }).click();
    await tourCard().getByText('Welcome to Kelvra').waitFor();
    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen.document !== undefined, 'the document name was never seen');
    assert.ok(seen.tour > seen.document, 'the tour came before the document was shown');
    assert.ok(seen.tour - seen.start >= 1500, `the tour came ${seen.tour - seen.start} ms after the click`);
    await tourCard().getByText('STEP 1 OF 5').waitFor();
    assert.equal(await tourCard().getByRole('button', { name: 'Back' }).count(), 0);
  });

  it('puts the "Upload Your PDF" card under its button with a spotlight, inside the window', async () => {
    await tourCard().getByRole('button', { name: 'Next' }).click();
    await tourCard().getByText('Upload Your PDF').waitFor();
    const spotlight = page.getByTestId('tour-spotlight');
    await spotlight.waitFor();
    // Placement settles 150 ms after the step changes.
    const button = await page.locator('[data-tour-id="upload-button"]').boundingBox();
    await page.waitForFunction(
      (want) => {
        const card = [...document.querySelectorAll('[role="dialog"]')].find((el) => el.textContent.includes('Upload Your PDF'));
        return card && Math.abs(card.getBoundingClientRect().top - want) < 1;
      },
      button.y + button.height + 15,
    );
    const card = await tourCard().boundingBox();
    const viewport = page.viewportSize();
    assert.equal(card.width, 420);
    assert.ok(card.x >= 16 && card.x + card.width <= viewport.width - 16, `card at x ${card.x}`);
    const spot = await spotlight.boundingBox();
    assert.ok(Math.abs(spot.x - (button.x - 8)) < 1 && Math.abs(spot.y - (button.y - 8)) < 1, 'spotlight is 8 px outside its button');
    assert.equal(await spotlight.evaluate((el) => getComputedStyle(el).borderTopColor), 'rgb(23, 163, 150)');
    await snapshot(page, 'tour-basics-upload.png');
  });

  it('"Skip tour" stores "2" and a reload does not start it again', async () => {
    await tourCard().getByRole('button', { name: 'Skip tour' }).click();
    await tourCard().waitFor({ state: 'detached' });
    await page.waitForFunction(
      async (key) => (await fetch('/ipc/kv.getAll', { method: 'POST', body: '{}' }).then((r) => r.json()))[key] === '2',
      BASICS_TOUR_KEY,
    );
    // The engine keeps the document; the reloaded page shows it again.
    await page.reload();
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    // Past the start delay (1.5 s) with room to spare: no card.
    await page.waitForTimeout(2500);
    assert.equal(await tourCard().count(), 0);
  });

  it('the palette starts the advanced tour; cards whose control is missing are centred', async () => {
    await openPalette(page);
    await page.keyboard.type('advanced features');
    await page.locator('[data-command-id="advanced-tour"][aria-selected="true"]').waitFor();
    await page.keyboard.press('Enter');
    await tourCard().getByText('Advanced Features').first().waitFor();
    await tourCard().getByText('Pro Tips').waitFor();
    await tourCard().getByRole('button', { name: 'Next' }).click();
    await tourCard().getByText('AI Model Selection').waitFor();
    // The AI panel has no model selector: the card sits in the middle, without a spotlight.
    await page.waitForFunction(() => {
      const card = [...document.querySelectorAll('[role="dialog"]')].find((el) => el.textContent.includes('AI Model Selection'));
      if (!card) return false;
      const box = card.getBoundingClientRect();
      return Math.abs(box.left + box.width / 2 - window.innerWidth / 2) < 1 && Math.abs(box.top + box.height / 2 - window.innerHeight / 2) < 1;
    });
    assert.equal(await page.getByTestId('tour-spotlight').count(), 0);
    assert.ok(infoLines.includes('Advanced Tour: Element not found for step "model-selection", showing centered'), infoLines.join('\n'));
    await tourCard().getByRole('button', { name: 'Close tour' }).click();
    await tourCard().waitFor({ state: 'detached' });
    const stored = await storedValues(page);
    assert.equal(stored['kelvra:advanced-tour-completed'], '1');
  });
});
