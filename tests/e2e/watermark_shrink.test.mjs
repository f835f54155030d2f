// Watermark and Reduce Size in the edit hub against `kelvra serve` in headless Chromium; every
// downloaded result is read back by outside tools (qpdf, pdftotext, pdfimages).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { downloaded, editHub, openForEditing } from './lib/edit_hub.mjs';
import { imageOnlyPdf, multiPagePdf, scannedPdf, withPdfFile } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

/** Runs an outside tool on `bytes` written to a file of its own; stdout. */
function onFile(bytes, tool, args) {
  return withPdfFile(bytes, (file) => execFileSync(tool, [...args, file, ...(tool === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' }));
}

function qpdfCheck(bytes) {
  const run = withPdfFile(bytes, (file) => spawnSync('qpdf', ['--check', file], { encoding: 'utf8' }));
  assert.equal(run.status, 0, run.stdout + run.stderr);
}

const pageText = (bytes, n) => onFile(bytes, 'pdftotext', ['-f', String(n), '-l', String(n)]);

/** Each describe gets a session of its own: a document is opened from the start page. */
function withHub(body) {
  return () => {
    let session;
    let page;
    const hub = () => editHub(page);
    const tool = (label) => hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label });

    before(async () => {
      session = await openSession({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
      ({ page } = session);
    });

    after(async () => {
      await session?.close();
    });

    const openDocument = (name, buffer) => openForEditing(page, name, buffer);
    const downloadedFile = (click) => downloaded(page, click);

    body({ hub, tool, openDocument, downloaded: downloadedFile });
  };
}

describe(
  'watermark, then compress',
  withHub(({ hub, tool, openDocument, downloaded }) => {
    it('stamps a range running backwards on its first page only', async () => {
      await openDocument('report.pdf', multiPagePdf({ pageCount: 10 }));
      // Watermark is the hub's default tool.
      const text = hub().getByLabel('Watermark Text');
      await text.waitFor();
      await text.fill('');
      assert.equal(await hub().getByRole('button', { name: 'Apply Watermark & Download' }).isDisabled(), true);
      await hub().getByTestId('watermark-preview').getByText('WATERMARK').waitFor();
      await text.fill('KELVRA DRAFT');
      // Level text, so pdftotext reads it as one line.
      await hub().getByRole('radio', { name: 'Center Centered on page' }).check();
      await hub().getByRole('radio', { name: 'Custom page range' }).check();
      await hub().getByText('of 10 pages').waitFor();
      await hub().getByRole('spinbutton', { name: 'From', exact: true }).fill('5');
      await hub().getByRole('spinbutton', { name: 'To', exact: true }).fill('3');
      await snapshot(hub(), 'watermark-light.png');

      const file = await downloaded(() => hub().getByRole('button', { name: 'Apply Watermark & Download' }).click());
      assert.equal(file.name, 'report_watermarked.pdf');
      qpdfCheck(file.bytes);
      assert.match(pageText(file.bytes, 5), /KELVRA DRAFT/);
      for (const other of [3, 4, 6]) assert.doesNotMatch(pageText(file.bytes, other), /KELVRA DRAFT/, `page ${other}`);
      await hub().getByText('Modified', { exact: true }).waitFor();
    });

    it("compresses the watermarked copy's unfiltered pages with Page Tools", async () => {
      await tool('Page Tools').click();
      await hub().getByRole('button', { name: /Compress PDF/ }).click();
      const file = await downloaded(() => hub().getByRole('button', { name: 'Compress & Download' }).click());
      assert.equal(file.name, 'report_watermarked_compressed.pdf');
      qpdfCheck(file.bytes);
      await hub().getByText(/^Compressed: .* → .* \(\d+\.\d% reduction\)$/).waitFor();
      assert.match(pageText(file.bytes, 5), /KELVRA DRAFT/);
      assert.match(onFile(file.bytes, 'qpdf', ['--show-xref']), /compressed; stream/);
    });
  }),
);

/** A page that is one photograph-like picture: a grey ramp with noise, 300 dpi over 4 × 4 inches. */
function picturePdf() {
  const side = 1200;
  const gray = Buffer.alloc(side * side);
  let noise = 12345;
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      noise = (noise * 1103515245 + 12345) & 0x7fffffff;
      gray[y * side + x] = Math.max(0, Math.min(255, Math.round(((x + y) / (2 * side)) * 255) + (noise % 17) - 8));
    }
  }
  return imageOnlyPdf({ width: side, height: side, gray }, 288, 288);
}

describe(
  'reduce size',
  withHub(({ hub, tool, openDocument, downloaded }) => {
    it('rebuilds a picture page as a smaller JPEG page', async () => {
      const input = picturePdf();
      await openDocument('photo.pdf', input);
      await tool('Reduce Size').click();
      await hub().getByText('Text selection and search will be lost.').waitFor();
      await hub().getByRole('radio', { name: 'Medium — Medium (150 DPI, 75%)' }).waitFor();

      const file = await downloaded(() => hub().getByRole('button', { name: 'Reduce 1 page' }).click());
      assert.equal(file.name, 'photo_reduced.pdf');
      qpdfCheck(file.bytes);
      assert.ok(file.bytes.length < input.length, `${file.bytes.length} of ${input.length}`);
      const images = onFile(file.bytes, 'pdfimages', ['-list']).trim().split('\n').slice(2);
      assert.equal(images.length, 1);
      assert.deepEqual(images[0].trim().split(/\s+/).slice(3, 5), ['600', '600']);  // 4 inches at 150 dpi
      assert.equal(images[0].trim().split(/\s+/)[8], 'jpeg');
      const result = hub().getByTestId('reduce-result');
      await result.getByText(/% smaller$/).waitFor();
      await result.getByText('1 page reduced. File downloaded as', { exact: false }).waitFor();
      await hub().getByText('Modified', { exact: true }).waitFor();
      await snapshot(hub(), 'reduce-size-light.png');

      // The same bytes again under the same name.
      const again = await downloaded(() => result.getByRole('button', { name: 'Download again' }).click());
      assert.equal(again.name, 'photo_reduced.pdf');
      assert.deepEqual(again.bytes, file.bytes);
    });
  }),
);

describe(
  'reduce size of a compact file',
  withHub(({ hub, tool, openDocument }) => {
    it('reports the growth and keeps the working copy', async () => {
      // A text scan compresses better as it is than as a JPEG.
      await openDocument('scan.pdf', scannedPdf(multiPagePdf({ pageCount: 1 }), 300));
      await tool('Reduce Size').click();
      await hub().getByRole('button', { name: 'Reduce 1 page' }).click();
      const result = hub().getByTestId('reduce-result');
      await result.getByText(/% larger \(source was already compact\)$/).waitFor();
      assert.equal(await result.getByRole('button', { name: 'Download again' }).count(), 0);
      assert.equal(await hub().getByText('Modified', { exact: true }).count(), 0);
    });
  }),
);
