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
