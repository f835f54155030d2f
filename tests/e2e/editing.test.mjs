// The edit hub against `kelvra serve` in headless Chromium: the sample document is opened, a
// second PDF is merged into it, a page is moved, and after each step the workspace shows the
// edited document; then single-page actions from the page list. Screenshots of the hub in light
// and dark mode go to artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { multiPagePdf } from './lib/pdf.mjs';
import { openSample, openSession, snapshot } from './lib/session.mjs';

/** The page count the viewer toolbar reads out ("1 / 7"). */
async function shownPageCount(page) {
  const label = page.locator('[aria-label^="Page "][aria-label*=" of "]').first();
  await label.waitFor();
  const text = await label.getAttribute('aria-label');
  return Number(/of (\d+)$/.exec(text)?.[1]);
}

async function waitForPageCount(page, count) {
  await page.locator(`[aria-label$=" of ${count}"]`).first().waitFor();
}

describe('edit hub: merge and reorder', () => {
  let session;
  let page;
  let samplePages = 0;

  const hub = () => page.getByRole('dialog', { name: 'Edit PDF' });
  const tool = (label) => hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label });

  before(async () => {
    session = await openSession({ viewport: { width: 1280, height: 860 }, acceptDownloads: true });
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
  });

  it('opens the hub from the header on the open document', async () => {
    await openSample(page);
    samplePages = await shownPageCount(page);
    assert.ok(samplePages >= 1);

    await page.getByRole('button', { name: '✏️ Edit PDF' }).click();
    await hub().waitFor();
    // Fourteen tools, Watermark the default.
    assert.equal(await hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button').count(), 14);
    await tool('Watermark').click();
    await hub().getByRole('button', { name: 'Apply Watermark & Download' }).waitFor();
  });

  it('merges a second PDF into the working copy and the workspace shows it', async () => {
    await tool('Merge').click();
    await hub().getByText('Combine multiple PDF files into one').waitFor();
    await hub().getByText('sample-document.pdf').first().waitFor();
    const merge = hub().getByRole('button', { name: 'Merge PDFs' });
    assert.equal(await merge.isDisabled(), true);
    await hub().getByText('Add at least 1 PDF to merge with the current document').waitFor();

    await hub()
      .locator('[data-testid="merge-file-input"]')
      .setInputFiles([
        { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a pdf') },
        { name: 'appendix.pdf', mimeType: 'application/pdf', buffer: multiPagePdf({ pageCount: 2 }) },
      ]);
    await hub().getByRole('list', { name: 'Files to merge' }).getByText('appendix.pdf').waitFor();
    await hub().getByText('Only PDF files are supported').waitFor();
    await hub().getByText(`${samplePages + 2} pages`, { exact: true }).waitFor();

    const download = page.waitForEvent('download');
    await merge.click();
    assert.equal((await download).suggestedFilename(), 'sample-document_merged.pdf');
    await hub().getByText('Modified', { exact: true }).waitFor();
    await waitForPageCount(page, samplePages + 2);
    // The header sits behind the modal hub (hidden from the accessibility tree) but shows the new name.
    await page.getByRole('heading', { name: 'sample-document_merged.pdf', includeHidden: true }).waitFor();
  });

  it('looks right in light and dark mode', async () => {
    await snapshot(hub(), 'editing-hub-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await snapshot(hub(), 'editing-hub-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('moves a page and applies the new order', async () => {
    await tool('Reorder').click();
    const apply = hub().getByRole('button', { name: 'No Changes' });
    await apply.waitFor();
    assert.equal(await apply.isDisabled(), true);
    await hub().getByRole('button', { name: 'Move page 1 down' }).click();
    const order = [2, 1, ...Array.from({ length: samplePages }, (_, i) => i + 3)];
    await hub().getByText(`New page order: ${order.join(' → ')}`).waitFor();
    await hub().getByText('(was 1)').waitFor();
    await snapshot(hub(), 'editing-reorder-light.png');

    const download = page.waitForEvent('download');
    await hub().getByRole('button', { name: 'Apply & Download' }).click();
    assert.equal((await download).suggestedFilename(), 'sample-document_merged_reordered.pdf');
    await page.getByRole('heading', { name: 'sample-document_merged_reordered.pdf', includeHidden: true }).waitFor();
    await waitForPageCount(page, samplePages + 2);
    // The new working copy starts a fresh, unchanged list.
    await hub().getByRole('button', { name: 'No Changes' }).waitFor();

    await hub().getByRole('button', { name: 'Close' }).last().click();
    await page.getByText('PDF updated with your edits').waitFor();
    await hub().waitFor({ state: 'detached' });
  });

  it('rotates and deletes a page from its page-actions menu and downloads the result', async () => {
    const cases = [
      ['Rotate page 90°', 'sample-document_merged_reordered_rotated.pdf'],
      ['Delete page', 'sample-document_merged_reordered_modified.pdf'],
    ];
    for (const [action, name] of cases) {
      await page.getByRole('button', { name: 'Page 2 actions' }).click();
      const download = page.waitForEvent('download');
      await page.getByRole('menu').getByRole('menuitem', { name: action }).click();
      assert.equal((await download).suggestedFilename(), name);
      await page.getByText(`Downloaded ${name}`).waitFor();
    }
    // Only downloaded: the open document keeps its pages.
    await waitForPageCount(page, samplePages + 2);
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});
