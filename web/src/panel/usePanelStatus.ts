import { useEffect, useState } from 'react';
import { useOcrChanges } from '../ocr/useOcrChanges';
import { panelEngine, type PanelStatus } from './panelEngine';

/** The engine's view of the document's text, read again when the text or its OCR changes. */
export function usePanelStatus(fileHash: string, isProcessingText: boolean, textChunkCount: number): PanelStatus | null {
  const [status, setStatus] = useState<PanelStatus | null>(null);
  const ocrChanges = useOcrChanges();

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
  }, [fileHash, isProcessingText, textChunkCount, ocrChanges]);

  return status;
}
