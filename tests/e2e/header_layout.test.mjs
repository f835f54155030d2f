// The workspace header fits the window: at the minimum window width (800 px), the default
// (1200 px) and a wide one (1600 px) every header control lies wholly inside the viewport and is
// not clipped by a scrolling row, and every workspace action is reachable (on the row, or in the
// "More actions" menu where the row has no room for it).
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'artifacts');

/** The workspace's actions, in the header's order, as their buttons are named. */
const ACTIONS = [
  '📁 Choose PDF',
  '✨ AI Tools',
  '📁 Collections',
  '🔍 Batch Images',
  '📐 Extract',
  '✏️ Edit PDF',
  '⬇️ Download',
  '💾 Export',
  '🗑️ Delete Data',
  '🔒 Auto-Secured ▼',
];

/** Each visible header control that is not wholly shown, with the reason. */
function unshownControls() {
  const viewportWidth = document.documentElement.clientWidth;
  const viewportHeight = document.documentElement.clientHeight;
  const header = document.querySelector('header');
  if (!header) return ['no header'];
  const problems = [];
  const controls = header.querySelectorAll('button, a, [role="button"], input:not([type="hidden"]):not([hidden])');
  for (const control of controls) {
    const style = getComputedStyle(control);
    if (style.display === 'none' || style.visibility === 'hidden' || control.closest('[aria-hidden="true"]')) continue;
    const name = (control.getAttribute('aria-label') || control.textContent || control.tagName).trim();
    const r = control.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.left < -0.5 || r.right > viewportWidth + 0.5 || r.top < -0.5 || r.bottom > viewportHeight + 0.5) {
      problems.push(`${name}: outside the viewport (${Math.round(r.left)}..${Math.round(r.right)} of ${viewportWidth})`);
      continue;
    }
    for (let box = control.parentElement; box && box !== document.body; box = box.parentElement) {
      const s = getComputedStyle(box);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = box.getBoundingClientRect();
      if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5) {
        problems.push(`${name}: clipped by its row (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(c.left)}..${Math.round(c.right)})`);
        break;
      }
    }
  }
  if (document.documentElement.scrollWidth > viewportWidth) problems.push(`the page scrolls sideways (${document.documentElement.scrollWidth} > ${viewportWidth})`);
  return problems;
}

describe('header: every control fits the window', () => {
  let server;
  let browser;
  let page;
  const pageErrors = [];

  before(async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    server = await startServer();
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, deviceScaleFactor: 1 });
    page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Try sample PDF' }).click();
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    await page.getByText('Loading PDF…').waitFor({ state: 'hidden' });
    const closeAi = page.getByRole('button', { name: 'Close AI panel' });
    if (await closeAi.count()) await closeAi.click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const header = () => page.locator('header');
  const more = () => header().getByRole('button', { name: 'More actions' });

  /** The actions shown on the row and those only in the menu, by their visible labels. */
  async function reachableActions() {
    const onRow = await page.getByRole('toolbar', { name: 'Workspace' }).evaluate((bar) =>
      [...bar.querySelectorAll('button')]
        .filter((button) => getComputedStyle(button).visibility !== 'hidden' && button.getClientRects().length > 0)
        .filter((button) => button.getAttribute('aria-label') !== 'More actions')
        .map((button) => button.textContent.trim()),
    );
    const inMenu = [];
    if (await more().isVisible()) {
      await more().click();
      const menu = page.getByRole('menu', { name: 'More actions' });
      await menu.waitFor();
      for (const item of await menu.getByRole('menuitem').all()) inMenu.push((await item.textContent()).trim());
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
    }
    return { onRow, inMenu };
  }

  for (const width of [800, 1200, 1600]) {
    it(`at ${width} px`, async () => {
      await page.setViewportSize({ width, height: width === 800 ? 600 : 800 });
      // Layout settles after the resize (the row measures itself).
      await page.waitForFunction(() => document.fonts.status === 'loaded');
      await page.waitForTimeout(300);
      await page.mouse.move(width - 5, 590);
      await page.screenshot({ path: path.join(ARTIFACTS, `header-${width}.png`), clip: { x: 0, y: 0, width, height: 160 } });

      assert.deepEqual(await page.evaluate(unshownControls), []);
      const { onRow, inMenu } = await reachableActions();
      // Each action is in exactly one place, and the row keeps the header's order.
      assert.deepEqual([...onRow, ...inMenu].sort(), [...ACTIONS].sort(), JSON.stringify({ onRow, inMenu }));
      assert.deepEqual(onRow, ACTIONS.filter((name) => onRow.includes(name)));
      // What the user reaches for most stays on the row at every width.
      for (const name of ['📁 Choose PDF', '✨ AI Tools', '✏️ Edit PDF', '⬇️ Download', '🔒 Auto-Secured ▼']) assert.ok(onRow.includes(name), `${name} on the row at ${width} px`);
      if (width >= 1600) assert.deepEqual(inMenu, [], 'nothing collapsed at 1600 px');
    });
  }

  it('an action from the menu works like its button', async () => {
    await page.setViewportSize({ width: 800, height: 600 });
    await page.waitForTimeout(300);
    await more().click();
    await page.getByRole('menuitem', { name: '🗑️ Delete Data' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete All My Data' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('raised no page errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
