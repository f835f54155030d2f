import { invoke } from '../bridge';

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

export const OCR_COMPLETED_EVENT = 'kelvra:ocr-completed';
