import { useEffect, useState } from 'react';
import { hasEngine, listen } from '../bridge';
import { OCR_COMPLETED_EVENT, ocrPageCount } from './api';

/** How many pages of the document the OCR cache holds, looked up again after every OCR run. */
export function useOcrPageCount(fileHash: string): number {
  const [ocrPages, setOcrPages] = useState(0);
  useEffect(() => {
    setOcrPages(0);
    if (!fileHash) return;
    let live = true;
    const lookUp = () =>
      ocrPageCount(fileHash).then(
        (count) => live && setOcrPages(count),
        (error: unknown) => live && console.warn('[App] OCR cache lookup failed:', error),
      );
    void lookUp();
    let unlisten: (() => void) | null = null;
    if (hasEngine()) {
      listen(OCR_COMPLETED_EVENT, () => void lookUp()).then(
        (stop) => (live ? (unlisten = stop) : stop()),
        () => {},
      );
    }
    return () => {
      live = false;
      unlisten?.();
    };
  }, [fileHash]);
  return ocrPages;
}
