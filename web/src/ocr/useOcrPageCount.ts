import { useEffect, useState } from 'react';
import { ocrPageCount } from './api';
import { useOcrChanges } from './useOcrChanges';

/** How many pages of the document the OCR cache holds, looked up again after every change. */
export function useOcrPageCount(fileHash: string): number {
  const [ocrPages, setOcrPages] = useState(0);
  const changes = useOcrChanges();
  useEffect(() => setOcrPages(0), [fileHash]);
  useEffect(() => {
    if (!fileHash) return;
    let live = true;
    ocrPageCount(fileHash).then(
      (count) => live && setOcrPages(count),
      (error: unknown) => live && console.warn('[App] OCR cache lookup failed:', error),
    );
    return () => {
      live = false;
    };
  }, [fileHash, changes]);
  return ocrPages;
}
