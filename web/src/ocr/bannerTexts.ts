import type { OcrProgress } from './api';

const pages = (n: number) => (n === 1 ? 'page' : 'pages');

export function scannedTitle(count: number): string {
  return `${count} scanned ${pages(count)} detected`;
}

export function scannedIntro(count: number): string {
  return (
    `AI Q&A won't see content on ${count === 1 ? 'this page' : 'these pages'} unless you run OCR first. ` +
    'Each page consumes one AI request (roughly 5-10 seconds). Results are cached — next time you open this PDF, the OCR text is already in your chunks.'
  );
}

export function runLabel(count: number): string {
  return `Run OCR on ${count} ${pages(count)}`;
}

/** The estimate is shown once this many pages are done. */
const ESTIMATE_AFTER_PAGES = 3;

/** " · ~12s remaining" from the time taken per finished page so far; empty too early or at the end. */
function remaining(progress: OcrProgress, elapsedMs: number): string {
  const { done, total } = progress;
  if (done < ESTIMATE_AFTER_PAGES || done >= total) return '';
  const seconds = (elapsedMs / done) * (total - done) / 1000;
  return seconds < 60 ? ` · ~${Math.round(seconds)}s remaining` : ` · ~${Math.round(seconds / 60)} min remaining`;
}

/** "OCR 3 of 10 (processing pages 4–5) · ~8s remaining" */
export function runningCaption(progress: OcrProgress, elapsedMs: number): string {
  const batch = progress.currentBatch;
  let inFlight = '';
  if (batch.length === 1) inFlight = ` (processing page ${batch[0]})`;
  else if (batch.length > 1) inFlight = ` (processing pages ${batch[0]}–${batch[batch.length - 1]})`;
  return `OCR ${progress.done} of ${progress.total}${inFlight}${remaining(progress, elapsedMs)}`;
}

export function finishedTitle(count: number, total: number, complete: boolean): string {
  return complete ? `OCR complete — ${count} ${pages(count)}` : `OCR partially complete — ${count}/${total} pages`;
}

export function finishedText(count: number, complete: boolean): string {
  return complete
    ? "AI Q&A now sees the OCR'd content alongside your text-layer pages. Ask anything below."
    : `Some pages failed during OCR. The ${count} successful pages are saved and merged into your AI Q&A chunks. Click "Retry remaining" to attempt the rest.`;
}
