import { useEffect, useState } from 'react';
import { ocrEngine } from './api';
import { useOcrChanges } from './useOcrChanges';

const NONE: number[] = [];

/**
 * The open document's scanned pages without OCR text, read again when its text or its OCR
 * changes; the last answer stands while the text is being extracted again.
 */
export function useScannedPages(fileHash: string, isProcessingText: boolean, textChunkCount: number): number[] {
  const [pages, setPages] = useState<number[]>(NONE);
  const ocrChanges = useOcrChanges();

  useEffect(() => {
    if (!fileHash || isProcessingText) return;
    let live = true;
    ocrEngine.scannedPages(fileHash).then(
      (next) => live && next !== null && setPages(next),
      (error: unknown) => console.warn('[AiPanel] Could not read the scanned pages:', error),
    );
    return () => {
      live = false;
    };
  }, [fileHash, isProcessingText, textChunkCount, ocrChanges]);

  return pages;
}
