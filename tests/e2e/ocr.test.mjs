// OCR against `kelvra serve` and the fake AI service on loopback: a document whose only page is a
// scan (made here: a page of known text drawn by pdftoppm and wrapped as a picture) is offered for
// OCR in the AI panel, recognised through the service, found by the Search tab, reviewed beside
// its picture, downloaded as a copy whose hidden text layer pdftotext reads, then cleared and
// recognised again on this device alone. Screenshots of
// the banner before and after the run and of the review dialog go to artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { startFakeAi } from './lib/fake_ai.mjs';
import { onePagePdf, scannedPdf } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const OCR_PATH = '/api/ai?op=batch-analyze-images';
// What the fake service reads on every page it is sent.
const SERVICE_TEXT = 'Recognised text of the page.';
const NAME = 'harvest-scan.pdf';

describe('OCR of a scanned document', () => {
  let fake;
  let session;
  let page;
  let fileHash;

  before(async () => {
    fake = await startFakeAi();
    session = await openSession({ serverEnv: fake.env, acceptDownloads: true });
    ({ page } = session);
    await page.setInputFiles('#pdf-upload-input', { name: NAME, mimeType: 'application/pdf', buffer: scannedPdf(onePagePdf('Quarterly harvest ledger')) });
    await page.getByRole('heading', { name: NAME }).waitFor();
    await page.waitForFunction(async () => {
      const state = await fetch('/ipc/session.state', { method: 'POST', body: '{}' }).then((r) => r.json());
      return state.docId && !state.isProcessingText;
    });
    fileHash = (await invoke('session.state')).fileHash;
    if ((await panel().count()) === 0) await page.getByRole('button', { name: '✨ AI Tools' }).click();
    await panel().waitFor();
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await fake?.stop();
    }
  });

  const panel = () => page.getByRole('complementary', { name: 'AI Tools' }).or(page.getByRole('dialog', { name: 'AI Tools' }));
  const banner = () => panel().getByRole('region', { name: 'OCR' });

  /** Calls an engine command as the view does. */
  const invoke = (name, args = {}) =>
    page.evaluate(
      ({ name, args }) => fetch(`/ipc/${name}`, { method: 'POST', body: JSON.stringify(args) }).then((r) => r.json()),
      { name, args },
    );

  it('offers the scanned page and recognises it through the AI service', async () => {
    await banner().getByText('1 scanned page detected').waitFor();
    await banner().getByText(/^AI Q&A won't see content on this page unless you run OCR first\./).waitFor();
    await snapshot(banner(), 'ocr-banner-offer.png');

    const from = (await fake.log()).length;
    await banner().getByRole('button', { name: 'Run OCR on 1 page' }).click();
    const sent = await fake.waitForRequest((r) => r.path === OCR_PATH, from);
    assert.equal(sent.body.mode, 'ocr');
    assert.equal(sent.body.model, 'qwen3-vl-235b-a22b');
    assert.deepEqual(
      sent.body.images.map((image) => [image.pageNumber, image.base64.slice(0, 22)]),
      [[1, 'data:image/png;base64,']],
    );

    await banner().getByText('OCR complete — 1 page').waitFor();
    await banner().getByText('Recognised by the AI service').waitFor();
    await banner().getByText("AI Q&A now sees the OCR'd content alongside your text-layer pages. Ask anything below.").waitFor();
    assert.deepEqual((await invoke('ocr.cached', { fileHash })).pages, { 1: SERVICE_TEXT });
    await snapshot(banner(), 'ocr-banner-complete.png');
  });

  it('finds an OCR\'d word with the Search tab once the text is read again', async () => {
    // The page's text now comes from OCR.
    await page.waitForFunction(
      async (fileHash) => {
        const status = await fetch('/ipc/panel.status', { method: 'POST', body: JSON.stringify({ fileHash }) }).then((r) => r.json());
        return status.pageSources?.['1'] === 'ocr';
      },
      fileHash,
      { polling: 100 },
    );
    const rail = page.getByRole('complementary', { name: 'Document sidebar' });
    await rail.getByRole('tab', { name: 'Search' }).click();
    await rail.getByRole('textbox', { name: 'Search in PDF' }).fill('recognised');
    await rail.getByText('1 match found').waitFor();
    const results = rail.getByRole('list', { name: 'Search results' }).getByRole('button');
    assert.match(await results.first().textContent(), /Page 1.*Recognised/s);
  });

  it('shows the page\'s picture beside its OCR\'d text for review', async () => {
    await banner().getByRole('button', { name: 'Review OCR' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review OCR Output' });
    await dialog.getByText('Page 1', { exact: true }).waitFor();
    assert.equal(await dialog.getByRole('textbox', { name: "OCR'd text of page 1" }).inputValue(), SERVICE_TEXT);
    // Drawn by the engine at 1.2 pixels per point: a US Letter page (612 points) is 734.4 pixels wide.
    const picture = dialog.getByRole('img', { name: 'Page 1 scan' });
    await picture.evaluate((img) => (img.complete ? null : new Promise((resolve) => img.addEventListener('load', resolve, { once: true }))));
    const width = await picture.evaluate((img) => img.naturalWidth);
    assert.ok(Math.abs(width - 734.4) < 1, `${width} pixels wide`);
    await snapshot(dialog, 'ocr-review.png');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('downloads a searchable copy whose text layer carries the OCR\'d words', async () => {
    const download = page.waitForEvent('download');
    await banner().getByRole('button', { name: 'Download searchable copy' }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), 'harvest-scan (searchable).pdf');
    const text = execFileSync('pdftotext', [await file.path(), '-'], { encoding: 'utf8' });
    assert.match(text, /Recognised text of the page\./);
  });

  it('clears the OCR text and recognises the page on this device alone, sending nothing', async () => {
    await banner().getByRole('button', { name: 'Clear OCR cache' }).click();
    await banner().getByRole('button', { name: 'Yes, clear' }).click();
    await banner().getByText('1 scanned page detected').waitFor();
    assert.deepEqual((await invoke('ocr.cached', { fileHash })).pages, {});

    const from = (await fake.log()).length;
    await banner().getByRole('checkbox', { name: 'OCR on this device only' }).check();
    await banner().getByRole('button', { name: 'Run OCR on 1 page' }).click();
    await banner().getByText('OCR complete — 1 page').waitFor();
    await banner().getByText('Recognised on this device').waitFor();
    // The words come from the picture itself, read by the local engine.
    assert.match((await invoke('ocr.cached', { fileHash })).pages['1'], /Quarterly harvest ledger/);
    assert.deepEqual((await fake.log()).slice(from).map((r) => r.path), []);

    // Searched once the document's text has been read again with the new OCR text.
    await page.waitForFunction(
      async (fileHash) => {
        const post = (name, args) => fetch(`/ipc/${name}`, { method: 'POST', body: JSON.stringify(args) }).then((r) => r.json());
        const state = await post('session.state', {});
        const text = await post('text.pageText', { fileHash, page: 1 });
        return !state.isProcessingText && /harvest/.test(text.text ?? '');
      },
      fileHash,
      { polling: 100 },
    );
    const rail = page.getByRole('complementary', { name: 'Document sidebar' });
    await rail.getByRole('textbox', { name: 'Search in PDF' }).fill('harvest');
    await rail.getByText('1 match found').waitFor();
    assert.deepEqual(session.pageErrors, []);
  });
});
