// User flows of the web view against `kelvra serve` in headless Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { onePagePdf } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

describe('web view in browser mode', () => {
  let session;
  let server;
  let page;
  const cspViolations = [];

  before(async () => {
    session = await openSession({ navigate: false });
    ({ server, page } = session);
    page.on('console', (message) => {
      if (/Content Security Policy/i.test(message.text())) cspViolations.push(message.text());
    });
    await page.goto(server.url);
  });

  after(async () => {
    await session?.close();
  });

  it('shows the landing view with both ways to open a document', async () => {
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
    await page.getByRole('button', { name: 'Try sample PDF' }).waitFor();
    assert.equal(await page.title(), 'Kelvra - Privacy-First PDF AI Reader');
    assert.ok(!page.url().includes('token='), `token left in the address: ${page.url()}`);
    assert.equal(await page.locator('#pdf-upload-input').getAttribute('accept'), 'application/pdf');
    await snapshot(page, 'landing.png', { fullPage: true });
  });

  it('opens a picked PDF and shows its first page', async () => {
    await page.setInputFiles('#pdf-upload-input', {
      name: 'hello-kelvra.pdf',
      mimeType: 'application/pdf',
      buffer: onePagePdf('Hello Kelvra'),
    });
    await page.getByRole('heading', { name: 'hello-kelvra.pdf' }).waitFor();
    await page.getByText('1 page', { exact: true }).waitFor();
    const image = page.getByRole('img', { name: 'Page 1' });
    await image.waitFor();
    await page.waitForFunction(() => {
      const img = document.querySelector('img[alt="Page 1"]');
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
    });
    const { natural, shown } = await image.evaluate((img) => ({
      natural: { width: img.naturalWidth, height: img.naturalHeight },
      shown: img.getBoundingClientRect().toJSON(),
    }));
    // US Letter (612 × 792 pt) rendered at the width it is shown at (device pixel ratio 1), in
    // steps of 1/8 point, so never smaller and at most 612 / 8 pixels larger.
    assert.ok(natural.width >= shown.width - 1 && natural.width <= shown.width + 612 / 8, `rendered ${natural.width}, shown ${shown.width}`);
    assert.ok(Math.abs(natural.height / natural.width - 792 / 612) < 0.01, `rendered height ${natural.height}`);
    await snapshot(page, 'document.png', { fullPage: true });

    await page.getByRole('button', { name: 'Close document' }).click();
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
  });

  it('refuses a dropped file that is not a PDF', async () => {
    await page.evaluate(() => {
      const region = document.querySelector('[data-testid="drop-region"]');
      const data = new DataTransfer();
      data.items.add(new File(['just text'], 'notes.txt', { type: 'text/plain' }));
      region.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    await page.getByText('Drop your PDF here').waitFor();
    await page.evaluate(() => {
      const region = document.querySelector('[data-testid="drop-region"]');
      const data = new DataTransfer();
      data.items.add(new File(['just text'], 'notes.txt', { type: 'text/plain' }));
      region.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    await page.getByText('Please drop a PDF file').waitFor();
    await page.getByText('Drop your PDF here').waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('button', { name: 'Open a PDF' }).count(), 1);
  });

  it('shows the not-found page for an unknown route', async () => {
    await page.goto(`${server.origin}/no/such/page`);
    await page.getByRole('heading', { name: 'Page not found' }).waitFor();
    await page.getByRole('link', { name: 'Back to Kelvra' }).click();
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
  });

  it('ran without page errors or content-security-policy violations', () => {
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(cspViolations, []);
  });
});
