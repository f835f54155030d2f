import { invoke, uploadBlob } from '../bridge';
import type { PageInfo } from './documentTypes';

/** The workspace's current document as the engine holds it ("kelvra:document-state"). */
export interface DocumentState {
  docId: string | null;
  fileName: string | null;
  fileSize: number;
  fileHash: string;
  pageCount: number;
  pages: PageInfo[];
  isLoadingPdf: boolean;
  isProcessingText: boolean;
  textExtractionProgress: { page: number; total: number } | null;
  isImageOnly: boolean;
  textChunkCount: number;
  documentAnalysis: unknown;
  documentClassification: unknown;
  figureCatalog: unknown;
  restoreInfo: { fileName: string } | null;
  /** The error line's text. */
  error: string | null;
  /** Set when the file is current but the PDF engine could not open it. */
  loadError: string | null;
}

export const DOCUMENT_STATE_EVENT = 'kelvra:document-state';
export const NOTIFY_EVENT = 'kelvra:notify';

export const EMPTY_DOCUMENT_STATE: DocumentState = {
  docId: null,
  fileName: null,
  fileSize: 0,
  fileHash: '',
  pageCount: 0,
  pages: [],
  isLoadingPdf: false,
  isProcessingText: false,
  textExtractionProgress: null,
  isImageOnly: false,
  textChunkCount: 0,
  documentAnalysis: null,
  documentClassification: null,
  figureCatalog: null,
  restoreInfo: null,
  error: null,
  loadError: null,
};

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

function pageInfo(value: unknown): PageInfo | null {
  const page = value as Partial<PageInfo> | null;
  if (!page || typeof page.width !== 'number' || typeof page.height !== 'number') return null;
  if (!(page.width > 0) || !(page.height > 0)) return null;
  return { width: page.width, height: page.height, rotation: typeof page.rotation === 'number' ? page.rotation : 0 };
}

/** Reads a record from the engine defensively: a missing or malformed field takes its empty value. */
export function toDocumentState(value: unknown): DocumentState {
  if (!value || typeof value !== 'object') return EMPTY_DOCUMENT_STATE;
  const raw = value as Record<string, unknown>;
  const pages = Array.isArray(raw.pages) ? raw.pages.map(pageInfo).filter((p): p is PageInfo => p !== null) : [];
  const progress = raw.textExtractionProgress as { page?: unknown; total?: unknown } | null | undefined;
  const restore = raw.restoreInfo as { fileName?: unknown } | null | undefined;
  return {
    docId: text(raw.docId),
    fileName: text(raw.fileName),
    fileSize: count(raw.fileSize),
    fileHash: typeof raw.fileHash === 'string' ? raw.fileHash : '',
    pageCount: count(raw.pageCount) || pages.length,
    pages,
    isLoadingPdf: raw.isLoadingPdf === true,
    isProcessingText: raw.isProcessingText === true,
    textExtractionProgress:
      progress && typeof progress.page === 'number' && typeof progress.total === 'number'
        ? { page: progress.page, total: progress.total }
        : null,
    isImageOnly: raw.isImageOnly === true,
    textChunkCount: count(raw.textChunkCount),
    documentAnalysis: raw.documentAnalysis ?? null,
    documentClassification: raw.documentClassification ?? null,
    figureCatalog: raw.figureCatalog ?? null,
    restoreInfo: restore && typeof restore.fileName === 'string' ? { fileName: restore.fileName } : null,
    error: text(raw.error),
    loadError: text(raw.loadError),
  };
}

async function sessionCommand(command: string, args: Record<string, unknown> = {}): Promise<DocumentState> {
  return toDocumentState(await invoke<unknown>(command, args));
}

/** The engine's session commands; each answers with the whole record. */
export const session = {
  state: () => sessionCommand('session.state'),
  async loadFile(file: File): Promise<DocumentState> {
    const blob = await uploadBlob(file, file.name);
    // The engine checks the media type the browser reported along with the name and size.
    return sessionCommand('session.loadBlob', { blobId: blob.id, name: file.name, ...(file.type ? { type: file.type } : {}) });
  },
  loadPath: (path: string) => sessionCommand('session.loadPath', { path }),
  loadSample: () => sessionCommand('session.loadSample'),
  restore: () => sessionCommand('session.restore'),
  async replace(file: Blob, name: string): Promise<DocumentState> {
    const blob = await uploadBlob(file, name);
    return sessionCommand('session.replace', { blobId: blob.id, name });
  },
  dismissRestore: () => sessionCommand('session.dismissRestore'),
  clear: () => sessionCommand('session.clear'),
  markReady: () => sessionCommand('session.markReady'),
};

/** One run of text on a page, in PDF user space (origin bottom-left of the unrotated page). */
export interface TextRun {
  str: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fontName?: string;
  transform?: number[];
  hasEOL?: boolean;
}

function toRuns(value: unknown): TextRun[] {
  const runs = (value as { runs?: unknown } | null)?.runs;
  if (!Array.isArray(runs)) return [];
  return runs.filter(
    (run): run is TextRun =>
      !!run &&
      typeof run === 'object' &&
      typeof (run as TextRun).str === 'string' &&
      typeof (run as TextRun).width === 'number' &&
      typeof (run as TextRun).height === 'number',
  );
}

export async function pageRuns(docId: string, page: number): Promise<TextRun[]> {
  return toRuns(await invoke<unknown>('document.pageRuns', { docId, page }));
}

export interface OutlineItem {
  title: string;
  page: number | null;
  bold: boolean;
  italic: boolean;
  children: OutlineItem[];
}

function toOutlineItems(value: unknown): OutlineItem[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is Record<string, unknown> => !!item && typeof item === 'object')
    .map((item) => ({
      title: typeof item.title === 'string' ? item.title : '',
      page: typeof item.page === 'number' && Number.isInteger(item.page) ? item.page : null,
      bold: item.bold === true,
      italic: item.italic === true,
      children: toOutlineItems(item.children),
    }));
}

export async function documentOutline(docId: string): Promise<OutlineItem[]> {
  return toOutlineItems((await invoke<{ items?: unknown } | null>('document.outline', { docId }))?.items);
}

/** A JPEG data URL of the page, 150 pixels wide (kept by the engine in "pdf-thumbnails"). */
export async function pageThumbnail(docId: string, page: number): Promise<string> {
  const result = await invoke<{ dataUrl?: unknown } | null>('document.thumbnail', { docId, page });
  const dataUrl = result?.dataUrl;
  if (typeof dataUrl !== 'string' || !dataUrl.startsWith('data:image/')) throw new Error('No thumbnail returned');
  return dataUrl;
}

/** A page's text from the text cache: null when the document has no cache entry, "" … when it does. */
export async function cachedPageText(fileHash: string, page: number): Promise<{ text: string | null }> {
  const result = await invoke<{ text?: unknown } | null>('text.pageText', { fileHash, page });
  return { text: typeof result?.text === 'string' ? result.text : null };
}

/** The current document's bytes as a blob the page can download. */
export async function currentFileBlob(): Promise<{ id: string; name: string }> {
  const result = await invoke<{ id?: unknown; name?: unknown } | null>('session.fileBlob');
  if (typeof result?.id !== 'string') throw new Error('The document is not available for download');
  return { id: result.id, name: typeof result.name === 'string' ? result.name : 'document.pdf' };
}
