import assert from 'node:assert/strict';

/** Drags the mouse across the text layer span that contains `text`, as a user selects a sentence. */
export async function selectText(page, text) {
  const span = page.locator('.kelvra-text-layer span', { hasText: text }).first();
  await span.waitFor({ state: 'attached' });
  await span.scrollIntoViewIfNeeded();
  const box = await span.boundingBox();
  assert.ok(box && box.width > 20, `no selectable span for ${JSON.stringify(text)}`);
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, y, { steps: 4 });
  await page.mouse.move(box.x + box.width - 2, y, { steps: 4 });
  await page.mouse.up();
  await page.getByRole('toolbar', { name: 'Selected text' }).waitFor();
}

/**
 * The box of what `locator` finds once it is on screen. A mark the view draws at once is replaced
 * by the stored one when its save is answered (a new element in the same place); a box asked for
 * during that swap is null, so this asks again until the element it finds is there (5 s at most).
 */
export async function boxOf(locator, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    await locator.waitFor({ state: 'visible', timeout: Math.max(1, deadline - Date.now()) });
    const box = await locator.boundingBox();
    if (box) return box;
    if (Date.now() > deadline) throw new Error(`no box for ${locator} within ${timeoutMs} ms`);
  }
}
