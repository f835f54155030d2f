import { useEffect, useState } from 'react';
import { listen } from '../bridge';
import { OCR_COMPLETED_EVENT } from '../ocr/api';
import { panelEngine, type PanelStatus } from './panelEngine';

/** The engine's view of the document's text, read again when the text or its OCR changes. */
export function usePanelStatus(fileHash: string, isProcessingText: boolean, textChunkCount: number): PanelStatus | null {
  const [status, setStatus] = useState<PanelStatus | null>(null);
  const [ocrRuns, setOcrRuns] = useState(0);

  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listen(OCR_COMPLETED_EVENT, () => setOcrRuns((n) => n + 1)).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (!fileHash || isProcessingText) return;
    let live = true;
    panelEngine.status(fileHash).then(
      (next) => live && setStatus(next),
      (error: unknown) => console.warn('[AiPanel] Could not read the document status:', error),
    );
    return () => {
      live = false;
    };
  }, [fileHash, isProcessingText, textChunkCount, ocrRuns]);

  return status;
}
