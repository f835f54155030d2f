// A new user's path through the workspace against `kelvra serve` in headless Chromium:
// sample document, text selection and highlights, notes, thumbnails and outline, zoom and
// rotation, dark mode, and the page-image budget on a long document.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { multiPagePdf } from './lib/pdf.mjs';
import { boxOf, selectText } from './lib/selection.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const PAGE_IMAGE_BUDGET = 12;

const viewerRegion = (page) => page.getByRole('region', { name: 'PDF document viewer' });

async function waitForPageImage(page, number) {
  await page.waitForFunction((n) => {
    const image = document.querySelector(`[data-page-number="${n}"] img[alt="Page ${n}"]`);
    return image instanceof HTMLImageElement && image.complete && image.naturalWidth > 0 && getComputedStyle(image).opacity === '1';
  }, number);
}

/** Waits until the thumbnail list marks `number` as the page in view. */
async function waitForShownPage(page, number) {
  await page.locator(`[data-thumbnail-page="${number}"][aria-current="page"]`).waitFor();
}

describe('workspace: a new user’s path', () => {
  let session;
  let page;

  before(async () => {
    session = await openSession({ permissions: ['clipboard-read', 'clipboard-write'] });
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
  });

  it('lands on the page that offers a PDF or the sample', async () => {
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
    await page.getByRole('button', { name: 'Try sample PDF' }).waitFor();
    assert.equal(await page.locator('#pdf-upload-input').getAttribute('accept'), 'application/pdf');
    await snapshot(page, 'workspace-landing.png');
  });

  it('opens the sample and draws its page sharp for the screen', async () => {
    await page.getByRole('button', { name: 'Try sample PDF' }).click();
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    await waitForPageImage(page, 1);
    // The loading overlay has gone once the first page is drawn.
    await page.getByText('Loading PDF…').waitFor({ state: 'hidden' });
    // A first visit opens the AI panel beside the document; it can be closed.
    const closeAi = page.getByRole('button', { name: 'Close AI panel' });
    if (await closeAi.count()) {
      await snapshot(page, 'workspace-document-ai-panel.png');
      await closeAi.click();
    }
    await page.getByRole('button', { name: 'Try AI' }).waitFor();
    // Drawn again for the wider viewer, at (at least) the size it is shown at: never blurred up
    // from a smaller image, and at most 1/8 point per pixel larger.
    await page.waitForFunction(() => {
      const image = document.querySelector('[data-page-number="1"] img[alt="Page 1"]');
      if (!image || !image.complete || getComputedStyle(image).opacity !== '1') return false;
      const shown = image.getBoundingClientRect().width;
      return image.naturalWidth >= shown - 1 && image.naturalWidth <= shown + 612 / 8;
    });
    const natural = await page.locator('[data-page-number="1"] img[alt="Page 1"]').evaluate((img) => ({ width: img.naturalWidth, height: img.naturalHeight }));
    assert.ok(Math.abs(natural.height / natural.width - 792 / 612) < 0.01);
    await snapshot(page, 'workspace-document-light.png');
  });

  it('highlights a selected sentence with H, and the highlight survives a reload', async () => {
    await selectText(page, 'This Consulting Services Agreement');
    await page.keyboard.press('h');
    const highlight = page.locator('[data-page-number="1"] [data-overlay-type="highlight"]');
    await highlight.waitFor();
    await page.getByRole('toolbar', { name: 'Selected text' }).waitFor({ state: 'detached' });
    // The mark sits over the sentence it was made from.
    const [mark, words] = await Promise.all([
      boxOf(highlight),
      boxOf(page.locator('.kelvra-text-layer span', { hasText: 'This Consulting Services Agreement' }).first()),
    ]);
    assert.ok(Math.abs(mark.y - words.y) < 6 && Math.abs(mark.height - words.height) < 6, JSON.stringify({ mark, words }));
    // Saved, not only drawn: the rail counts it.
    await page.getByText('1 highlight & notes').waitFor();

    await page.reload();
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    await waitForPageImage(page, 1);
    await page.locator('[data-page-number="1"] [data-overlay-type="highlight"]').waitFor();
    assert.equal(await page.locator('[data-overlay-type="highlight"]').count(), 1);
  });

  it('adds a note to a selection and opens it again', async () => {
    await selectText(page, 'Governing Law');
    await page.keyboard.press('n');
    const dialog = page.getByRole('dialog', { name: 'Add Note' });
    await dialog.waitFor();
    await dialog.getByRole('textbox', { name: 'Note text' }).fill('Check which state the client prefers.');
    await dialog.getByText('37/10000 characters').waitFor();
    await snapshot(page, 'workspace-note-dialog.png');
    await dialog.getByRole('button', { name: 'Save Note' }).click();
    await dialog.waitFor({ state: 'detached' });

    const note = page.getByRole('button', { name: 'Note: Check which state the client prefers.' });
    await note.waitFor();
    await snapshot(page, 'workspace-annotations.png');
    // Once stored it opens for editing.
    await note.click();
    const edit = page.getByRole('dialog', { name: 'Edit Note' });
    await edit.waitFor();
    assert.equal(await edit.getByRole('textbox', { name: 'Note text' }).inputValue(), 'Check which state the client prefers.');
    await edit.getByRole('button', { name: 'Cancel' }).click();
    await edit.waitFor({ state: 'detached' });
  });

  it('deletes a note only after confirming', async () => {
    const note = page.getByRole('button', { name: 'Note: Check which state the client prefers.' });
    await note.click();
    const edit = page.getByRole('dialog', { name: 'Edit Note' });
    await edit.getByRole('button', { name: 'Delete Note' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete Note?' });
    await confirm.getByText('Are you sure you want to delete this note?').waitFor();
    await confirm.getByText('"Check which state the client prefers."').waitFor();
    await confirm.getByText('This action cannot be undone.').waitFor();
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    // Still there (the open dialog hides the page from the accessibility tree, hence the selector).
    const drawn = page.locator('[data-overlay-type="note"]');
    assert.equal(await drawn.count(), 1);

    await edit.getByRole('button', { name: 'Delete Note' }).click();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await edit.waitFor({ state: 'detached' });
    await drawn.waitFor({ state: 'detached' });
    await page.getByText('1 highlight & notes').waitFor();
  });

  it('copies a page’s text from its page-actions menu', async () => {
    // The engine caches the page texts once its text pipeline has run.
    await page.getByRole('progressbar', { name: 'Extracting text for AI features' }).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Page 1 actions' }).click();
    const menu = page.getByRole('menu');
    for (const label of ['Summarize this page', 'Rotate page 90°', 'Copy page text', 'Jump to page']) {
      await menu.getByRole('menuitem', { name: new RegExp(`^${label}`) }).waitFor();
    }
    // A one-page document cannot lose its only page.
    assert.equal(await menu.getByRole('menuitem', { name: /^Delete page/ }).getAttribute('aria-disabled'), 'true');
    await menu.getByRole('menuitem', { name: 'Copy page text' }).click();
    await page.getByText('Copied the text of page 1').waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /CONSULTING SERVICES AGREEMENT/);
  });

  it('draws an area highlight for a drag, but not for one under 10 pixels', async () => {
    await page.getByRole('button', { name: 'Area Highlight', exact: true }).click();
    await page.getByRole('button', { name: 'Area Highlight (Active)' }).waitFor();
    const pageBox = await page.locator('[data-page-number="1"]').boundingBox();
    const view = await viewerRegion(page).boundingBox();
    const x = pageBox.x + 120;
    const y = Math.max(pageBox.y, view.y + 120) + 40;
    const drag = async (dx, dy) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
      await page.mouse.move(x + dx, y + dy, { steps: 3 });
      await page.mouse.up();
    };
    const areas = page.locator('[data-overlay-type="area-highlight"]');
    await drag(9, 200);
    await page.waitForTimeout(300);
    assert.equal(await areas.count(), 0);
    await drag(160, 60);
    await areas.first().waitFor();
    const area = await boxOf(areas.first());
    assert.ok(Math.abs(area.width - 160) < 3 && Math.abs(area.height - 60) < 3, JSON.stringify(area));
    await page.getByRole('button', { name: 'Area Highlight (Active)' }).click();
    await page.getByRole('button', { name: 'Area Highlight', exact: true }).waitFor();
  });

  it('moves the toolbar by its grip and puts it back with a double-click', async () => {
    const toolbar = page.locator('[data-viewer-toolbar]');
    const grip = toolbar.getByRole('button', { name: 'Drag to move (double-click to reset)' });
    const start = await toolbar.boundingBox();
    const handle = await grip.boundingBox();
    const [cx, cy] = [handle.x + handle.width / 2, handle.y + handle.height / 2];
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx - 100, cy + 200, { steps: 5 });
    await page.mouse.up();
    const moved = await toolbar.boundingBox();
    assert.ok(Math.abs(moved.y - start.y - 200) < 3, `${start.y} → ${moved.y}`);
    const stored = await page.evaluate(() => fetch('/ipc/kv.getAll', { method: 'POST', body: '{}' }).then((r) => r.json()));
    assert.deepEqual(Object.keys(JSON.parse(stored.kelvra_pdf_toolbar_position)).sort(), ['x', 'y']);

    await grip.dblclick();
    const back = await toolbar.boundingBox();
    assert.ok(Math.abs(back.y - start.y) < 1 && Math.abs(back.x - start.x) < 1);
    const after = await page.evaluate(() => fetch('/ipc/kv.getAll', { method: 'POST', body: '{}' }).then((r) => r.json()));
    assert.equal(after.kelvra_pdf_toolbar_position, undefined);
  });

  it('moves between pages from the thumbnails and the outline', async () => {
    await page.setInputFiles('#header-pdf-input', {
      name: 'chapters.pdf',
      mimeType: 'application/pdf',
      buffer: multiPagePdf({ pageCount: 5, outline: [1, 3, 5] }),
    });
    await page.getByRole('heading', { name: 'chapters.pdf' }).waitFor();
    await waitForPageImage(page, 1);
    const rail = page.getByRole('complementary', { name: 'Document sidebar' });
    await rail.getByText('5 pages', { exact: true }).waitFor();

    await rail.getByRole('button', { name: 'Page 3', exact: true }).click();
    await waitForPageImage(page, 3);
    await page.locator('[data-viewer-toolbar]').getByText('3 / 5').waitFor();
    const third = await page.locator('[data-page-number="3"]').boundingBox();
    const view = await viewerRegion(page).boundingBox();
    assert.ok(third.y >= view.y && third.y < view.y + 120, `page 3 starts at ${third.y}, the viewer at ${view.y}`);
    await rail.locator('[data-thumbnail-page="3"] img').waitFor();
    await snapshot(page, 'workspace-rail-pages.png');

    await rail.getByRole('tab', { name: 'Outline' }).click();
    const chapter5 = rail.getByRole('treeitem', { name: /Chapter 5/ }).getByRole('button');
    await chapter5.click();
    await page.locator('[data-viewer-toolbar]').getByText('5 / 5').waitFor();
    await waitForPageImage(page, 5);
    await snapshot(page, 'workspace-rail-outline.png');
    await rail.getByRole('tab', { name: 'Pages' }).click();
  });

  it('zooms and rotates the pages', async () => {
    const firstPage = page.locator('[data-page-number="1"]');
    await page.getByRole('button', { name: 'Page 1', exact: true }).click();
    const before = await firstPage.boundingBox();
    await page.getByRole('button', { name: 'Zoom In (+)' }).click();
    await page.getByText('125%').waitFor();
    const zoomed = await firstPage.boundingBox();
    assert.ok(Math.abs(zoomed.width / before.width - 1.25) < 0.01, `${before.width} → ${zoomed.width}`);

    await page.getByRole('button', { name: 'Rotate Right' }).click();
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-page-number="1"]')?.getBoundingClientRect();
      return box && box.width > box.height;
    });
    await page.getByRole('button', { name: 'Rotate Left' }).click();
    await page.getByRole('button', { name: 'Fit to Width (0)' }).click();
    await page.getByText('100%').waitFor();
    const back = await firstPage.boundingBox();
    assert.ok(Math.abs(back.width - before.width) < 1 && back.height > back.width);
  });

  it('switches to dark mode', async () => {
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await page.getByRole('button', { name: 'Switch to light mode' }).waitFor();
    await waitForPageImage(page, 1);
    await snapshot(page, 'workspace-document-dark.png');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(18, 18, 18)');
  });

  it('shows the load error for a file that is not a readable PDF', async () => {
    await page.setInputFiles('#header-pdf-input', {
      name: 'broken.pdf',
      mimeType: 'application/pdf',
      buffer: Buffer.from('%PDF-1.4\nthis is not a document\n%%EOF\n'),
    });
    await page.getByText('PDF Load Error').waitFor();
    await page.getByText('The PDF might be corrupted, password-protected, or use unsupported features.').waitFor();
    await page.getByRole('button', { name: 'Open another PDF' }).click();
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
  });

  it(`keeps at most ${PAGE_IMAGE_BUDGET} page images while scrolling a 300-page document end to end`, async () => {
    await page.setInputFiles('#header-pdf-input', { name: 'long.pdf', mimeType: 'application/pdf', buffer: multiPagePdf({ pageCount: 300 }) });
    await page.getByRole('heading', { name: 'long.pdf' }).waitFor();
    await waitForPageImage(page, 1);
    // Scrolls two screens at a time (every page still passes through the render window), lets
    // each step render, and counts the pages holding an image after every step.
    const { steps, most } = await viewerRegion(page).evaluate(async (element) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const pagesWithImages = () =>
        new Set([...element.querySelectorAll('[data-page-number] img')].map((img) => img.closest('[data-page-number]').dataset.pageNumber)).size;
      let count = 0;
      let peak = 0;
      while (count < 600 && element.scrollTop + element.clientHeight < element.scrollHeight - 1) {
        element.scrollBy(0, element.clientHeight * 2);
        await frame();
        peak = Math.max(peak, pagesWithImages());
        count += 1;
      }
      return { steps: count, most: peak };
    });
    assert.ok(steps > 100 && steps < 600, `reached the end after ${steps} steps`);
    assert.ok(most > 0 && most <= PAGE_IMAGE_BUDGET, `${most} pages held an image at once`);
    await waitForPageImage(page, 300);
    await waitForShownPage(page, 300);
  });

  it('ran without page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});

describe('storage views: encryption settings, storage quotas and the data wipe', () => {
  let session;
  let page;

  before(async () => {
    session = await openSession();
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
  });

  it('switches between the automatic key and a custom passphrase', async () => {
    await page.setInputFiles('#pdf-upload-input', { name: 'kept.pdf', mimeType: 'application/pdf', buffer: multiPagePdf({ pageCount: 2 }) });
    await page.getByRole('heading', { name: 'kept.pdf' }).waitFor();
    const toggle = page.getByRole('button', { name: '🔒 Auto-Secured ▼' });
    await toggle.click();
    const strip = page.getByRole('region', { name: 'Encryption Settings' });
    await strip.getByText('Your notes are automatically encrypted with a secure key stored locally.').waitFor();
    await strip.getByText('Auto-generated key active').waitFor();
    // The strip belongs to the header, which stays visible.
    assert.equal(await page.locator('header').evaluate((header) => getComputedStyle(header).opacity), '1');

    await strip.getByRole('button', { name: 'Use Custom Passphrase' }).click();
    await page.getByText('Switched to custom passphrase. Notes encrypted with the auto-key are hidden until you switch back or enter the matching key.').waitFor();
    await page.getByRole('button', { name: '🔑 Custom Key ▲' }).waitFor();
    await strip.getByText('Using custom passphrase for encryption.').waitFor();
    await page.getByRole('tab', { name: 'Notes' }).click();
    await page.getByText('Encryption Key Required').waitFor();

    const field = strip.getByLabel('Custom Passphrase');
    await field.fill('short');
    await strip.getByText('Password must be at least 8 characters long').waitFor();
    assert.equal(await strip.getByRole('button', { name: 'Set Passphrase' }).isDisabled(), true);
    await field.fill('Sturdy-passphrase-1');
    await strip.getByText('Passphrase set (19 chars)').waitFor();
    await snapshot(page, 'workspace-encryption-strip.png');
    await strip.getByRole('button', { name: 'Set Passphrase' }).click();
    await page.getByText('Custom passphrase set. New notes will be encrypted with this key.').waitFor();
    await strip.waitFor({ state: 'detached' });
    await page.getByText('Encryption Key Required').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '🔑 Custom Key ▼' }).click();
    await strip.getByRole('button', { name: 'Use Auto Key' }).click();
    await page.getByText('Switched to auto-key. Notes encrypted with your custom passphrase are hidden until you switch back.').waitFor();
    await page.getByRole('button', { name: '🔒 Auto-Secured ▼' }).waitFor();
  });

  it('lists stored documents in the developer storage view and deletes one', async () => {
    await page.evaluate(() => window.kelvra.enableDevMode());
    await page.getByRole('button', { name: 'Developer' }).click();
    await page.getByRole('menuitem', { name: 'Storage Quotas' }).click();
    const dialog = page.getByRole('dialog', { name: 'Storage Quotas' });
    await dialog.getByText('Total Storage').waitFor();
    await dialog.getByText('Documents (1)').waitFor();
    await dialog.getByText('kept.pdf').waitFor();
    await dialog.getByText(/^\d+\.\d% used$/).waitFor();
    // A dialog over the page fades the header out of its way.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('header')).opacity === '0');
    await dialog.getByRole('button', { name: 'delete' }).click();
    await dialog.getByText('No documents stored').waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.evaluate(() => window.kelvra.disableDevMode());
  });

  it('deletes all local data and reloads to a fresh start', async () => {
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await page.getByRole('button', { name: '🗑️ Delete Data' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete All My Data' });
    await dialog.getByText('This will permanently delete ALL your data from this device, including:').waitFor();
    await dialog.getByText(/• \d+ saved annotations and highlights/).waitFor();
    await dialog.getByText(/• \d+ cached documents and summaries/).waitFor();
    await dialog.getByText('This action cannot be undone!').waitFor();
    await snapshot(page, 'workspace-delete-dialog.png');

    const reloaded = page.waitForEvent('load', { timeout: 30000 });
    await dialog.getByRole('button', { name: 'Delete Everything' }).click();
    await reloaded;
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
    // The chosen theme was local data too.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    assert.equal(await page.getByRole('heading', { name: 'kept.pdf' }).count(), 0);
  });

  it('ran without page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});
