// How long page 1 takes to appear after choosing a document of 3, 300 and 3000 pages, in browser
// mode with Debian's Chromium. The time should not grow with the page count. Prints a table and
// the ratios against the 3-page document; never gates CI. Timed from the moment the view starts
// uploading the chosen file to the moment page 1's image has loaded.
//
// Usage: KELVRA_BIN=build/kelvra node bench/first_page/first_page.mjs [ROUNDS]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/e2e/lib/browser.mjs';
import { multiPagePdf } from '../../tests/e2e/lib/pdf.mjs';
import { startServer } from '../../tests/e2e/lib/server.mjs';

const rounds = Number(process.argv[2] || 3);
const sizes = [3, 300, 3000];
const dir = mkdtempSync(join(tmpdir(), 'kelvra-first-page-'));
const browser = await launchBrowser();
const results = {};
try {
  for (const pages of sizes) {
    const file = join(dir, `doc-${pages}.pdf`);
    writeFileSync(file, multiPagePdf({ pageCount: pages }));
    results[pages] = [];
    for (let round = 0; round < rounds; round += 1) {
      // A fresh engine per round: it keeps the current document, and uploads are limited to five
      // a minute. Its start is not timed.
      const server = await startServer();
      const page = await browser.newPage();
      await page.goto(server.url);
      await page.waitForSelector('#pdf-upload-input', { state: 'attached' });
      // Timed from the upload's start: handing the file to the browser over the DevTools
      // protocol is the harness's cost, not the product's.
      let started = 0;
      page.on('request', (request) => {
        if (!started && new URL(request.url()).pathname === '/blob') started = Date.now();
      });
      await page.setInputFiles('#pdf-upload-input', file);
      await page.waitForFunction(() => {
        const img = document.querySelector('img[alt="Page 1"]');
        return img && img.complete && img.naturalWidth > 0;
      }, null, { timeout: 120000 });
      results[pages].push(Date.now() - started);
      await page.close();
      await server.stop();
    }
  }
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const base = median(results[3]);
console.log('pages  median ms  ratio to 3 pages  rounds');
for (const pages of sizes) {
  const m = median(results[pages]);
  console.log(`${String(pages).padStart(5)}  ${String(m).padStart(9)}  ${(m / base).toFixed(2).padStart(16)}  ${results[pages].join(', ')}`);
}
