import { invoke, listen, type Unlisten } from '../bridge';

/** How many pages of the document the OCR cache holds. */
export async function ocrPageCount(fileHash: string): Promise<number> {
  const result = await invoke<{ count?: unknown } | null>('ocr.pageCount', { fileHash });
  return typeof result?.count === 'number' && result.count > 0 ? Math.floor(result.count) : 0;
}

export interface SearchableCopy {
  blobId: string;
  name: string;
  pages: number;
}

/** Builds a copy of the current document with the OCR'd text laid under its page images. */
export async function buildSearchableCopy(fileHash: string): Promise<SearchableCopy> {
  const result = await invoke<Partial<SearchableCopy> | null>('ocr.searchableCopy', { fileHash });
  if (typeof result?.blobId !== 'string' || typeof result.name !== 'string') throw new Error('No searchable copy was produced');
  return { blobId: result.blobId, name: result.name, pages: typeof result.pages === 'number' ? result.pages : 0 };
}

/** Published by the engine whenever the open document's OCR records were added, changed or removed. */
export const OCR_COMPLETED_EVENT = 'kelvra:ocr-completed';
export const OCR_PROGRESS_EVENT = 'kelvra:ocr-progress';
export const OCR_FINISHED_EVENT = 'kelvra:ocr-finished';

export interface OcrWordBox {
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
  confidence: number;
}

export interface OcrEntry {
  text: string;
  wordBoxes?: OcrWordBox[];
  pageWidth?: number;
  pageHeight?: number;
  createdAt?: string;
}

export interface OcrProgress {
  total: number;
  done: number;
  /** Pages in flight, ascending. */
  currentBatch: number[];
}

export interface OcrFinished {
  /** The document's OCR'd pages after the run. */
  ocrPages: number[];
  /** Pages of this run that failed. */
  failedPages: number[];
  /** The failure summary, or why the run could not start. */
  message: string | null;
  cancelled: boolean;
  /** Where the text came from: the AI service or the local engine alone. */
  mode: 'service' | 'device';
}

const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const pageList = (value: unknown) => (Array.isArray(value) ? value.filter((p): p is number => typeof p === 'number') : []);

function toEntry(raw: unknown): OcrEntry | null {
  const r = raw as Record<string, unknown> | null;
  if (!r || typeof r.text !== 'string') return null;
  return {
    text: r.text,
    ...(Array.isArray(r.wordBoxes) ? { wordBoxes: r.wordBoxes as OcrWordBox[] } : {}),
    ...(typeof r.pageWidth === 'number' ? { pageWidth: r.pageWidth } : {}),
    ...(typeof r.pageHeight === 'number' ? { pageHeight: r.pageHeight } : {}),
    ...(typeof r.createdAt === 'string' ? { createdAt: r.createdAt } : {}),
  };
}

export function toOcrProgress(raw: unknown): OcrProgress {
  const r = (raw ?? {}) as Record<string, unknown>;
  return { total: num(r.total), done: num(r.done), currentBatch: pageList(r.currentBatch) };
}

export function toOcrFinished(raw: unknown): OcrFinished {
  const r = (raw ?? {}) as Record<string, unknown>;
  return {
    ocrPages: pageList(r.ocrPages),
    failedPages: pageList(r.failedPages),
    message: typeof r.message === 'string' && r.message ? r.message : null,
    cancelled: r.cancelled === true,
    mode: r.mode === 'device' ? 'device' : 'service',
  };
}

/** The engine's OCR commands the panel's banner and review dialog use. */
export const ocrEngine = {
  /**
   * Pages of the open document that look scanned and have no OCR record yet, ascending; null while
   * its text is still being extracted.
   */
  async scannedPages(fileHash: string): Promise<number[] | null> {
    const result = await invoke<{ pages?: unknown; ready?: unknown } | null>('ocr.scannedPages', { fileHash });
    return result?.ready === true ? pageList(result.pages) : null;
  },
  /** Starts the local OCR engine ahead of the first run. */
  prewarm: () => invoke('ocr.prewarm', {}),
  /** Whether runs stay on this device unless told otherwise. */
  async localOnlyDefault(): Promise<boolean> {
    return (await invoke<{ localOnly?: unknown } | null>('ocr.settings', {}))?.localOnly === true;
  },
  async cachedFull(fileHash: string): Promise<Map<number, OcrEntry>> {
    const raw = (await invoke<{ pages?: unknown } | null>('ocr.cachedFull', { fileHash }))?.pages;
    const pages = new Map<number, OcrEntry>();
    for (const [key, value] of Object.entries((raw ?? {}) as Record<string, unknown>)) {
      const page = Number(key);
      const entry = toEntry(value);
      if (Number.isInteger(page) && page > 0 && entry) pages.set(page, entry);
    }
    return new Map([...pages].sort(([a], [b]) => a - b));
  },
  clearPage: (fileHash: string, pageNumber: number) => invoke('ocr.clearPage', { fileHash, pageNumber }),
  clearFile: (fileHash: string) => invoke('ocr.clearFile', { fileHash }),
  saveText: (fileHash: string, pageNumber: number, text: string) => invoke('ocr.saveText', { fileHash, pageNumber, text }),
};

export interface OcrRunRequest {
  fileHash: string;
  pages?: number[];
  localOnly?: boolean;
}

export interface OcrRun {
  /** Stops the run after the pages in flight; false when it had already ended. */
  cancel: () => Promise<boolean>;
  /** Resolves with the run's outcome (a run the engine could not start resolves with its message). */
  finished: Promise<OcrFinished>;
}

/**
 * Starts an OCR run in the engine and follows its events. The listeners are in place before the
 * run starts, and events that arrive before the engine names the run are held until it does.
 */
export async function startOcrRun(request: OcrRunRequest, onProgress: (progress: OcrProgress) => void): Promise<OcrRun> {
  let runId: string | null = null;
  const early: Array<{ name: string; payload: unknown }> = [];
  let settle: (finished: OcrFinished) => void = () => {};
  const finished = new Promise<OcrFinished>((resolve) => (settle = resolve));
  const stops: Unlisten[] = [];
  const stopListening = () => stops.splice(0).forEach((stop) => stop());

  const handle = (name: string, payload: unknown) => {
    if ((payload as { runId?: unknown } | null)?.runId !== runId) return;
    if (name === OCR_PROGRESS_EVENT) {
      onProgress(toOcrProgress(payload));
    } else {
      stopListening();
      settle(toOcrFinished(payload));
    }
  };
  const route = (name: string) => (payload: unknown) => (runId === null ? early.push({ name, payload }) : handle(name, payload));

  try {
    for (const name of [OCR_PROGRESS_EVENT, OCR_FINISHED_EVENT]) stops.push(await listen(name, route(name)));
    const started = await invoke<{ runId?: unknown } | null>('ocr.run', { ...request });
    if (typeof started?.runId !== 'string') throw new Error('The OCR run did not start');
    runId = started.runId;
  } catch (error) {
    stopListening();
    throw error;
  }
  for (const event of early.splice(0)) handle(event.name, event.payload);
  const id = runId;
  return {
    cancel: async () => (await invoke<{ cancelled?: unknown } | null>('ocr.cancel', { runId: id }))?.cancelled === true,
    finished,
  };
}
