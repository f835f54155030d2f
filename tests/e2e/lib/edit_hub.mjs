// The edit hub as the editing tests reach it: a document opened for editing, downloads read back
// and boxes measured once they have stopped moving.
import { readFileSync } from 'node:fs';

export const editHub = (page) => page.getByRole('dialog', { name: 'Edit PDF' });

/**
 * Opens `buffer` as `name` from the upload input, waits until its text has been read, closes the
 * AI panel if it opened and shows the edit hub.
 */
export async function openForEditing(page, name, buffer) {
  await page.setInputFiles('#pdf-upload-input', { name, mimeType: 'application/pdf', buffer });
  await page.getByRole('heading', { name }).waitFor();
  await page.waitForFunction(async () => {
    const state = await fetch('/ipc/session.state', { method: 'POST', body: '{}' }).then((r) => r.json());
    return state.docId && !state.isProcessingText;
  });
  const closeAi = page.getByRole('button', { name: 'Close AI panel' });
  if (await closeAi.count()) await closeAi.click();
  await page.getByRole('button', { name: '✏️ Edit PDF' }).click();
  await editHub(page).waitFor();
}

/** The file `click` makes the page download: its suggested name and bytes. */
export async function downloaded(page, click) {
  const download = page.waitForEvent('download');
  await click();
  const file = await download;
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

/** The locator's bounding box once it is the same two animation frames apart. */
export async function settledBox(page, locator) {
  let area = await locator.boundingBox();
  for (let settled = false; !settled; ) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const next = await locator.boundingBox();
    settled = JSON.stringify(next) === JSON.stringify(area);
    area = next;
  }
  return area;
}
