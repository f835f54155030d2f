// tesseract.js peer for the OCR benchmark: one worker (English, LSTM, as the native engine runs
// Debian's data), the trained data read from TESSDATA on disk, the wasm core from node_modules, no
// cache written and nothing fetched. Recognises each PNG with block output RUNS times and prints
// JSON: {"startMs", "pages": [{"file", "ms": [per run], "cpuMs": [per run], "words"}]}, where
// `words` are the page's words with confidence 30 or more, as Kelvra keeps them.
//   node tesseract_js.mjs TESSDATA RUNS PAGE.png...
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Tesseract from 'tesseract.js';

const [langPath, runsArg, ...files] = process.argv.slice(2);
const runs = Number(runsArg ?? 1);
const cachePath = mkdtempSync(join(tmpdir(), 'kelvra-bench-tessjs-'));

function words(data) {
  let n = 0;
  for (const block of data.blocks ?? [])
    for (const paragraph of block.paragraphs)
      for (const line of paragraph.lines)
        for (const word of line.words) if (word.text.trim() && word.confidence >= 30) n++;
  return n;
}

const cpuMs = (start) => {
  const u = process.cpuUsage(start);
  return (u.user + u.system) / 1000;
};

try {
  const started = performance.now();
  const worker = await Tesseract.createWorker('eng', Tesseract.OEM.LSTM_ONLY, {
    langPath,
    gzip: false,
    cachePath,
    cacheMethod: 'none',
  });
  const startMs = performance.now() - started;
  const pages = [];
  for (const file of files) {
    const image = readFileSync(file);
    const page = { file, ms: [], cpuMs: [], words: 0 };
    for (let r = 0; r < runs; r++) {
      const cpu = process.cpuUsage();
      const t = performance.now();
      const { data } = await worker.recognize(image, {}, { blocks: true });
      page.ms.push(performance.now() - t);
      page.cpuMs.push(cpuMs(cpu));
      page.words = words(data);
    }
    pages.push(page);
  }
  await worker.terminate();
  console.log(JSON.stringify({ startMs, pages }));
} finally {
  rmSync(cachePath, { recursive: true, force: true });
}
