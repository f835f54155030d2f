// pdf.js peer for the text-extraction benchmark: loads FILE and calls getTextContent on every
// page (eight pages in flight, as the browser build did), RUNS times. Prints JSON:
// {"times": [ms per run], "pages": n, "chars": characters of text read}.
import { readFile } from 'node:fs/promises';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';

const [file, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 1);
const bytes = await readFile(file);
const times = [];
let pages = 0;
let chars = 0;

for (let r = 0; r < runs; r++) {
  const start = performance.now();
  const doc = await getDocument({ data: new Uint8Array(bytes), verbosity: 0 }).promise;
  pages = doc.numPages;
  chars = 0;
  let next = 1;
  const worker = async () => {
    while (next <= pages) {
      const page = await doc.getPage(next++);
      const content = await page.getTextContent();
      for (const item of content.items) chars += item.str ? item.str.length : 0;
      page.cleanup();
    }
  };
  await Promise.all(Array.from({ length: Math.min(8, pages) }, worker));
  await doc.destroy();
  times.push(performance.now() - start);
}
console.log(JSON.stringify({ times, pages, chars }));
