import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { emit } from '../bridge';
import { engineEvent, settle, stubPanelEngine, type PanelHandler } from '../panel/panelEngineStub';
import { OCR_FINISHED_EVENT, OCR_PROGRESS_EVENT, type OcrFinished } from './api';
import { runningCaption } from './bannerTexts';
import { OcrPromptBanner } from './OcrPromptBanner';

const T0 = Date.UTC(2026, 2, 10, 9, 0, 0);
const RUN = 'r1';

function stubOcr(handlers: Record<string, PanelHandler> = {}) {
  return stubPanelEngine({ 'ocr.run': () => ({ runId: RUN }), 'ocr.cancel': () => ({ cancelled: true }), ...handlers });
}

function renderBanner(scannedPages: number[], docId: string | null = 'd1') {
  const view = render(<OcrPromptBanner fileHash="h1" docId={docId} scannedPages={scannedPages} />);
  return { rerender: (pages: number[]) => view.rerender(<OcrPromptBanner fileHash="h1" docId={docId} scannedPages={pages} />) };
}

const progress = (done: number, total: number, currentBatch: number[], runId = RUN) => engineEvent(OCR_PROGRESS_EVENT, { runId, total, done, currentBatch });
const finish = (outcome: Partial<OcrFinished>) =>
  engineEvent(OCR_FINISHED_EVENT, { runId: RUN, ocrPages: [], failedPages: [], message: null, cancelled: false, mode: 'service', ...outcome });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const banner = () => screen.getByRole('region', { name: 'OCR' });
const caption = () => banner().querySelector('[aria-live]')?.textContent;

async function startRun(scannedPages: number[]) {
  const view = renderBanner(scannedPages);
  await settle();
  fireEvent.click(button(`Run OCR on ${scannedPages.length} ${scannedPages.length === 1 ? 'page' : 'pages'}`));
  await settle();
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('OCR banner before a run', () => {
  it.each([
    { scanned: [4], localOnly: false, title: '1 scanned page detected', which: 'this page', run: 'Run OCR on 1 page' },
    { scanned: [2, 5, 7], localOnly: true, title: '3 scanned pages detected', which: 'these pages', run: 'Run OCR on 3 pages' },
  ])('offers $run, warms the local engine and runs the pages with the device-only choice', async ({ scanned, localOnly, title, which, run }) => {
    const engine = stubOcr({ 'ocr.settings': () => ({ localOnly }) });
    renderBanner(scanned);
    await settle();
    expect(screen.getByText(title)).toBeTruthy();
    expect(
      screen.getByText(
        `AI Q&A won't see content on ${which} unless you run OCR first. Each page consumes one AI request (roughly 5-10 seconds). Results are cached — next time you open this PDF, the OCR text is already in your chunks.`,
      ),
    ).toBeTruthy();
    expect(engine.count('ocr.prewarm')).toBe(1);
    const deviceOnly = screen.getByRole('checkbox', { name: 'OCR on this device only' }) as HTMLInputElement;
    expect(deviceOnly.checked).toBe(localOnly);
    fireEvent.click(deviceOnly);
    fireEvent.click(button(run));
    await settle();
    expect(engine.argsOf('ocr.run')).toEqual([{ fileHash: 'h1', pages: scanned, localOnly: !localOnly }]);
    expect(screen.queryByRole('button', { name: run })).toBeNull();
  });

  it('shows nothing without scanned pages, and hides for good when dismissed', async () => {
    const engine = stubOcr();
    const { rerender } = renderBanner([]);
    await settle();
    expect(screen.queryByRole('region', { name: 'OCR' })).toBeNull();
    expect(engine.count('ocr.prewarm')).toBe(0);
    rerender([3]);
    await settle();
    fireEvent.click(button('dismiss'));
    rerender([3, 4]);
    expect(screen.queryByRole('region', { name: 'OCR' })).toBeNull();
  });

  it('refuses to start without the file, and reports a run the engine refuses', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const engine = stubOcr({
      'ocr.run': () => {
        throw new Error('The AI service is not configured');
      },
    });
    const view = render(<OcrPromptBanner fileHash="h1" docId={null} scannedPages={[1]} />);
    await settle();
    fireEvent.click(button('Run OCR on 1 page'));
    await settle();
    expect(screen.getByText('No PDF file available')).toBeTruthy();
    expect(engine.count('ocr.run')).toBe(0);

    view.rerender(<OcrPromptBanner fileHash="h1" docId="d1" scannedPages={[1]} />);
    fireEvent.click(button('Run OCR on 1 page'));
    await settle();
    expect(screen.getByText('OCR failed: The AI service is not configured')).toBeTruthy();
    expect(button('Run OCR on 1 page')).toBeTruthy();
  });
});

describe('OCR banner during a run', () => {
  it('follows its own run from the first event, with the pages in flight and the time left, and cancels it', async () => {
    const engine = stubOcr({
      // The first progress event overtakes the answer that names the run.
      'ocr.run': () => {
        emit(OCR_PROGRESS_EVENT, { runId: RUN, total: 5, done: 0, currentBatch: [1, 2] });
        return { runId: RUN };
      },
    });
    await startRun([1, 2, 3, 4, 5]);
    expect(caption()).toBe('OCR 0 of 5 (processing pages 1–2)');

    await progress(4, 9, [7], 'another-run');
    await progress(1, 5, [3]);
    expect(caption()).toBe('OCR 1 of 5 (processing page 3)');
    vi.setSystemTime(T0 + 15_000);
    await progress(3, 5, [4, 5]);
    expect(caption()).toBe('OCR 3 of 5 (processing pages 4–5) · ~10s remaining');
    expect(screen.getByRole('progressbar', { name: 'OCR progress' }).getAttribute('aria-valuenow')).toBe('60');
    await progress(5, 5, []);
    expect(caption()).toBe('OCR 5 of 5');

    fireEvent.click(button('Cancel'));
    await settle();
    expect(engine.argsOf('ocr.cancel')).toEqual([{ runId: RUN }]);
  });

  it.each([
    { done: 2, total: 10, elapsed: 20_000, expected: 'OCR 2 of 10' },
    { done: 3, total: 15, elapsed: 14_000, expected: 'OCR 3 of 15 · ~56s remaining' },
    { done: 3, total: 16, elapsed: 14_000, expected: 'OCR 3 of 16 · ~1 min remaining' },
    { done: 4, total: 40, elapsed: 40_000, expected: 'OCR 4 of 40 · ~6 min remaining' },
  ])('estimates the time left from the time per finished page: $expected', ({ done, total, elapsed, expected }) => {
    expect(runningCaption({ done, total, currentBatch: [] }, elapsed)).toBe(expected);
  });
});

describe('OCR banner after a run', () => {
  it.each([
    {
      name: 'every page stored',
      scanned: [1, 2, 3],
      outcome: { ocrPages: [1, 2, 3], mode: 'device' as const },
      severity: 'Success',
      title: 'OCR complete — 3 pages',
      text: "AI Q&A now sees the OCR'd content alongside your text-layer pages. Ask anything below.",
      error: null,
      buttons: ['Download searchable copy', 'Review OCR'],
      mode: 'Recognised on this device',
    },
    {
      name: 'one page stored',
      scanned: [6],
      outcome: { ocrPages: [6] },
      severity: 'Success',
      title: 'OCR complete — 1 page',
      text: "AI Q&A now sees the OCR'd content alongside your text-layer pages. Ask anything below.",
      error: null,
      buttons: ['Download searchable copy', 'Review OCR'],
      mode: 'Recognised by the AI service',
    },
    {
      name: 'some pages failed',
      scanned: [1, 2, 3],
      outcome: { ocrPages: [1], failedPages: [2, 3], message: 'OCR finished with 1/3 pages succeeded. Failed pages: 2, 3.' },
      severity: 'Warning',
      title: 'OCR partially complete — 1/3 pages',
      text: 'Some pages failed during OCR. The 1 successful pages are saved and merged into your AI Q&A chunks. Click "Retry remaining" to attempt the rest.',
      error: 'OCR failed: OCR finished with 1/3 pages succeeded. Failed pages: 2, 3.',
      buttons: ['Download searchable copy', 'Review OCR', 'Retry remaining pages'],
      mode: 'Recognised by the AI service',
    },
    {
      name: 'cancelled after two pages',
      scanned: [1, 2, 3],
      outcome: { ocrPages: [1, 2], cancelled: true },
      severity: 'Warning',
      title: 'OCR partially complete — 2/3 pages',
      text: 'Some pages failed during OCR. The 2 successful pages are saved and merged into your AI Q&A chunks. Click "Retry remaining" to attempt the rest.',
      error: null,
      buttons: ['Download searchable copy', 'Review OCR', 'Retry remaining pages'],
      mode: 'Recognised by the AI service',
    },
  ])('reports $name', async ({ scanned, outcome, severity, title, text, error, buttons, mode }) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubOcr();
    await startRun(scanned);
    await finish(outcome);
    expect(banner().className).toContain(`MuiAlert-standard${severity}`);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText(mode)).toBeTruthy();
    expect(screen.queryByText(/^OCR failed/)?.textContent ?? null).toBe(error);
    expect(logged.mock.calls.some(([label]) => label === '[OcrPromptBanner] OCR failed:')).toBe(error !== null);
    const actions = screen.getAllByRole('button').map((b) => b.textContent);
    expect(actions.filter((label) => label !== '' && label !== 'Clear OCR cache')).toEqual(buttons);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('goes back to the offer when a failed run stored nothing, and "Retry remaining pages" offers the pages still scanned', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const engine = stubOcr();
    const { rerender } = await startRun([1, 2, 3]);
    await finish({ ocrPages: [], failedPages: [1, 2, 3], message: 'OCR API returned 503' });
    expect(screen.getByText('3 scanned pages detected')).toBeTruthy();
    expect(screen.getByText('OCR failed: OCR API returned 503')).toBeTruthy();

    fireEvent.click(button('Run OCR on 3 pages'));
    await settle();
    await finish({ ocrPages: [1], failedPages: [2, 3], message: 'Per-page OCR errors' });
    rerender([2, 3]);
    fireEvent.click(button('Retry remaining pages'));
    expect(screen.getByText('2 scanned pages detected')).toBeTruthy();
    expect(screen.queryByText(/^OCR failed/)).toBeNull();
    fireEvent.click(button('Run OCR on 2 pages'));
    await settle();
    expect(engine.argsOf('ocr.run').map((args) => args.pages)).toEqual([[1, 2, 3], [1, 2, 3], [2, 3]]);
  });

  it('downloads the searchable copy the engine builds, and says why when it cannot', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const clicks: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.getAttribute('href') ?? '', download: this.download });
    });
    let release: () => void = () => {};
    const answers: Array<() => Promise<unknown>> = [
      async () => {
        await new Promise<void>((resolve) => (release = resolve));
        return { blobId: 'b1', name: 'scan (searchable).pdf', pages: 2 };
      },
      async () => {
        throw new Error('The document is no longer open');
      },
    ];
    const engine = stubOcr({ 'ocr.searchableCopy': () => answers.shift()?.() });
    await startRun([1, 2]);
    await finish({ ocrPages: [1, 2] });

    fireEvent.click(button('Download searchable copy'));
    await settle();
    expect(button('Building…').disabled).toBe(true);
    release();
    await settle();
    expect(engine.argsOf('ocr.searchableCopy')).toEqual([{ fileHash: 'h1' }]);
    expect(clicks).toEqual([{ href: '/blob/b1', download: 'scan (searchable).pdf' }]);

    fireEvent.click(button('Download searchable copy'));
    await settle();
    expect(screen.getByText('Could not build searchable PDF: The document is no longer open')).toBeTruthy();
    expect(logged.mock.calls.map(([label]) => label)).toContain('[OcrPromptBanner] download searchable failed:');
    expect(clicks).toHaveLength(1);
  });

  it('clears the OCR cache only once confirmed, then offers the scanned pages again', async () => {
    let release: () => void = () => {};
    const engine = stubOcr({ 'ocr.clearFile': () => new Promise<object>((resolve) => (release = () => resolve({}))) });
    const { rerender } = await startRun([1, 2]);
    await finish({ ocrPages: [1, 2] });
    rerender([]);

    fireEvent.click(button('Clear OCR cache'));
    expect(screen.getByText('Clear all OCR text for this doc?')).toBeTruthy();
    fireEvent.click(button('Cancel'));
    expect(screen.queryByText('Clear all OCR text for this doc?')).toBeNull();
    expect(engine.count('ocr.clearFile')).toBe(0);

    fireEvent.click(button('Clear OCR cache'));
    fireEvent.click(button('Yes, clear'));
    await settle();
    expect(button('Clearing…').disabled).toBe(true);
    release();
    await settle();
    expect(engine.argsOf('ocr.clearFile')).toEqual([{ fileHash: 'h1' }]);
    // The engine's change event brings the pages back as scanned.
    expect(screen.queryByRole('region', { name: 'OCR' })).toBeNull();
    rerender([1, 2]);
    expect(screen.getByText('2 scanned pages detected')).toBeTruthy();
  });
});
