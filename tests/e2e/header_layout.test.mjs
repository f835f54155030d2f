// The workspace header fits the window: at the minimum window width (800 px), the default
// (1200 px) and a wide one (1600 px) every header control lies wholly inside the viewport and is
// not clipped by a scrolling row, and every workspace action is reachable (on the row, or in the
// "More actions" menu where the row has no room for it).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ARTIFACTS, openSample, openSession } from './lib/session.mjs';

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
  let session;
  let page;
  let pageErrors;

  before(async () => {
    session = await openSession({ viewport: { width: 1200, height: 800 } });
    ({ page, pageErrors } = session);
    await openSample(page);
  });

  after(async () => {
    await session?.close();
  });

  const header = () => page.locator('header');

  /**
   * Waits until the header has settled after a resize (the row measures itself and moves actions
   * into the menu): fonts loaded and the same controls, at the same places, over five frames.
   */
  async function rowSettled() {
    await page.waitForFunction(() => document.fonts.status === 'loaded');
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const layout = () =>
            [...document.querySelectorAll('header button')]
              .map((button) => {
                const box = button.getBoundingClientRect();
                return `${button.textContent}:${getComputedStyle(button).visibility}:${box.x},${box.width}`;
              })
              .join('|');
          let last = layout();
          let steady = 0;
          const frame = () => {
            const now = layout();
            steady = now === last ? steady + 1 : 0;
            last = now;
            if (steady >= 5) resolve(true);
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }),
    );
  }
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
      await rowSettled();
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
    await rowSettled();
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
