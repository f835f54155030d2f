// Search against `kelvra serve` in headless Chromium: Ctrl+F opens "Find in PDF", which counts the
// hits, steps through them without going around and sends the viewer to each hit's page, where
// the hit is drawn over its words (at any rotation); the rail's Search tab lists the hits with
// their context, badges the count and goes around the ends.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { multiPagePdf } from './lib/pdf.mjs';
import { boxOf } from './lib/selection.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const PHRASE = 'quarterly ledger';
// The phrase alone on its line, so its hit covers the whole span of the text layer.
const DOCUMENT = multiPagePdf({ pageCount: 6, pageLines: { 3: ['quarterly ledger'], 5: ['Quarterly Ledger'] } });

const TOLERANCE = 3; // px between the hit's box and the span's, across the line

describe('search', () => {
  let session;
  let page;

  before(async () => {
    session = await openSession();
    ({ page } = session);
    await page.setInputFiles('#pdf-upload-input', { name: 'ledger.pdf', mimeType: 'application/pdf', buffer: DOCUMENT });
    await page.getByRole('heading', { name: 'ledger.pdf' }).waitFor();
    // The index is built from the cached page texts: wait until the text pipeline is done.
    await page.waitForFunction(async () => {
      const state = await fetch('/ipc/session.state', { method: 'POST', body: '{}' }).then((r) => r.json());
      return state.docId && state.pageCount === 6 && !state.isProcessingText;
    });
  });

  after(async () => {
    await session?.close();
  });

  const dialog = () => page.getByRole('dialog', { name: 'Find in PDF' });
  const counter = () => dialog().locator('[data-find-counter]');
  // The viewer toolbar's page read-out (the thumbnails are not shown while the Search tab is).
  const shownPage = (number) => page.getByLabel(`Page ${number} of 6`, { exact: true }).waitFor();

  /** A polygon's filled area on screen (its painted box would include the outline's stroke). */
  async function filledBox(locator) {
    await locator.waitFor();
    return locator.evaluate((polygon) => {
      const box = polygon.getBBox();
      const matrix = polygon.getScreenCTM();
      const corners = [
        [box.x, box.y], [box.x + box.width, box.y], [box.x, box.y + box.height], [box.x + box.width, box.y + box.height],
      ].map(([x, y]) => new DOMPoint(x, y).matrixTransform(matrix));
      const xs = corners.map((p) => p.x);
      const ys = corners.map((p) => p.y);
      return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
    });
  }

  /** The current hit on `pageNumber` lies on the text layer's span of the phrase. */
  async function assertHitOnWords(pageNumber) {
    const scope = page.locator(`[data-page-number="${pageNumber}"]`);
    const hit = scope.locator('polygon[data-search-hit="current"]');
    const span = scope.locator('.kelvra-text-layer span', { hasText: /quarterly ledger/i }).first();
    const [h, s] = [await filledBox(hit), await boxOf(span)];
    const along = s.width >= s.height ? ['x', 'width'] : ['y', 'height'];
    const across = along[0] === 'x' ? ['y', 'height'] : ['x', 'width'];
    const [at, size] = along;
    assert.ok(Math.abs(h[at] - s[at]) <= TOLERANCE && Math.abs(h[at] + h[size] - (s[at] + s[size])) <= TOLERANCE,
      `page ${pageNumber}: the hit runs along its words: ${JSON.stringify({ h, s })}`);
    const [a, b] = across;
    const overlap = Math.min(h[a] + h[b], s[a] + s[b]) - Math.max(h[a], s[a]);
    assert.ok(overlap >= 0.6 * Math.min(h[b], s[b]), `page ${pageNumber}: the hit sits on its line: ${JSON.stringify({ h, s })}`);
  }

  it('Ctrl+F finds the phrase, steps without going around and draws the current hit on its words', async () => {
    await page.getByRole('region', { name: 'PDF document viewer' }).click();
    await page.keyboard.press('Control+f');
    await dialog().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Find in PDF');
    await page.keyboard.type(PHRASE);
    await counter().filter({ hasText: /^1 of 2$/ }).waitFor();
    await shownPage(3);
    await dialog().locator('[data-find-current]').getByText('Page 3').waitFor();
    assert.equal(await dialog().locator('[data-find-current] mark').textContent(), 'quarterly ledger');
    await assertHitOnWords(3);
    await snapshot(page, 'search-find-dialog.png');

    await page.keyboard.press('Enter');
    await counter().filter({ hasText: /^2 of 2$/ }).waitFor();
    await shownPage(5);
    await assertHitOnWords(5);
    // Page 3's hit is still drawn, but no longer as the current one.
    assert.equal(await page.locator('[data-page-number="3"] polygon[data-search-hit="other"]').count(), 1);
    // The last hit stays the last; Shift+Enter goes back.
    await page.keyboard.press('Enter');
    assert.equal(await counter().textContent(), '2 of 2');
    await page.keyboard.press('Shift+Enter');
    await counter().filter({ hasText: /^1 of 2$/ }).waitFor();
    await shownPage(3);

    // Turned, the hit turns with the page.
    await page.getByRole('button', { name: 'Rotate Right' }).click();
    await page.waitForFunction(() => {
      const layer = document.querySelector('[data-page-number="3"] .kelvra-page-surface');
      return layer && getComputedStyle(layer).transform !== 'none';
    });
    await assertHitOnWords(3);
    await page.getByRole('button', { name: 'Rotate Left' }).click();

    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'hidden' });
  });

  it('the Search tab lists the hits with their context, badges the count and goes around the ends', async () => {
    const rail = page.getByRole('complementary', { name: 'Document sidebar' });
    await rail.getByRole('tab', { name: 'Search' }).click();
    const field = rail.getByRole('textbox', { name: 'Search in PDF' });
    await field.fill(PHRASE);
    await rail.getByText('2 matches found').waitFor();
    await rail.getByText('1 of 2 matches').waitFor();
    await rail.getByRole('tab', { name: /Search/ }).getByText('2', { exact: true }).waitFor();
    const results = rail.getByRole('list', { name: 'Search results' }).getByRole('button');
    assert.deepEqual(await results.locator('mark').allTextContents(), ['quarterly ledger', 'Quarterly Ledger']);
    assert.match(await results.first().textContent(), /Page 3.*Current.*quarterly ledger/s);
    await shownPage(3);

    await field.press('Enter');
    await rail.getByText('2 of 2 matches').waitFor();
    await shownPage(5);
    await field.press('Enter');
    await rail.getByText('1 of 2 matches').waitFor();
    await shownPage(3);
    await field.press('Shift+F3');
    await rail.getByText('2 of 2 matches').waitFor();
    await assertHitOnWords(5);

    await field.press('Escape');
    await rail.getByRole('heading', { name: 'Search PDF' }).waitFor();
    assert.equal(await page.locator('polygon[data-search-hit]').count(), 0);
  });
});
