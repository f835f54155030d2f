import { useCallback, useEffect, useRef, useState } from 'react';
import { downloadBlob } from '../bridge';
import { messageOf } from '../panel/panelEngine';
import { buildSearchableCopy, ocrEngine, startOcrRun, type OcrProgress, type OcrRun } from './api';

export type BannerPhase =
  | { kind: 'initial' }
  | { kind: 'running'; progress: OcrProgress; startedAt: number; elapsedMs: number }
  | { kind: 'finished'; count: number; total: number; complete: boolean; mode: 'service' | 'device' };

export interface OcrBannerInputs {
  fileHash: string;
  /** The open document's pages that look scanned and have no OCR text yet. */
  scannedPages: number[];
  /** The document's file is open in the engine. */
  fileAvailable: boolean;
}

const INITIAL: BannerPhase = { kind: 'initial' };

/** Downloading the searchable copy and clearing the cache, the finished banner's two actions. */
function useCacheActions(fileHash: string, onCleared: () => void) {
  const [building, setBuilding] = useState(false);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const [clearing, setClearing] = useState(false);

  const download = useCallback(async () => {
    setBuilding(true);
    setDownloadError(null);
    try {
      const copy = await buildSearchableCopy(fileHash);
      downloadBlob(copy.blobId, copy.name);
    } catch (error) {
      console.error('[OcrPromptBanner] download searchable failed:', error);
      setDownloadError(`Could not build searchable PDF: ${messageOf(error)}`);
    } finally {
      setBuilding(false);
    }
  }, [fileHash]);

  const clear = useCallback(async () => {
    setClearing(true);
    try {
      await ocrEngine.clearFile(fileHash);
      setDownloadError(null);
      onCleared();
    } catch (error) {
      console.error('[OcrPromptBanner] clearOcrForFile failed:', error);
    } finally {
      setClearing(false);
    }
  }, [fileHash, onCleared]);

  return { building, downloadError, download, clearing, clear };
}

/** The OCR banner's run: its phase, the device-only choice, and what its buttons do. */
export function useOcrBanner({ fileHash, scannedPages, fileAvailable }: OcrBannerInputs) {
  const [phase, setPhase] = useState<BannerPhase>(INITIAL);
  const [error, setError] = useState<string | null>(null);
  const [localOnly, setLocalOnly] = useState(false);
  const run = useRef<OcrRun | null>(null);
  const live = useRef(true);
  const hasScanned = scannedPages.length > 0;

  useEffect(() => {
    live.current = true;
    ocrEngine.localOnlyDefault().then(
      (value) => live.current && setLocalOnly(value),
      (failure: unknown) => console.warn('[OcrPromptBanner] OCR settings unavailable:', failure),
    );
    // A run outlives the panel: what it stores reaches the document either way.
    return () => {
      live.current = false;
    };
  }, []);

  // The local engine starts while the user reads the banner, so the first page does not wait for it.
  useEffect(() => {
    if (hasScanned) ocrEngine.prewarm().catch((failure: unknown) => console.warn('[OcrPromptBanner] OCR engine prewarm failed:', failure));
  }, [hasScanned]);

  const start = useCallback(async () => {
    if (!fileAvailable) {
      setError('No PDF file available');
      return;
    }
    const pages = [...scannedPages];
    const startedAt = Date.now();
    setError(null);
    setPhase({ kind: 'running', progress: { total: pages.length, done: 0, currentBatch: [] }, startedAt, elapsedMs: 0 });
    const onProgress = (progress: OcrProgress) =>
      live.current && setPhase((p) => (p.kind === 'running' ? { ...p, progress, elapsedMs: Date.now() - p.startedAt } : p));
    try {
      run.current = await startOcrRun({ fileHash, pages, localOnly }, onProgress);
      const outcome = await run.current.finished;
      run.current = null;
      if (!live.current) return;
      const count = outcome.ocrPages.length;
      const finished: BannerPhase = { kind: 'finished', count, total: pages.length, complete: false, mode: outcome.mode };
      if (outcome.message === null) {
        setPhase({ ...finished, complete: count >= pages.length });
        return;
      }
      console.error('[OcrPromptBanner] OCR failed:', outcome.message);
      setError(`OCR failed: ${outcome.message}`);
      setPhase(count > 0 ? finished : INITIAL);
    } catch (failure) {
      run.current = null;
      console.error('[OcrPromptBanner] OCR failed:', failure);
      if (!live.current) return;
      setError(`OCR failed: ${messageOf(failure)}`);
      setPhase(INITIAL);
    }
  }, [fileHash, scannedPages, fileAvailable, localOnly]);

  const cancel = useCallback(() => {
    void run.current?.cancel().catch((failure: unknown) => console.warn('[OcrPromptBanner] OCR cancel failed:', failure));
  }, []);

  const backToInitial = useCallback(() => {
    setError(null);
    setPhase(INITIAL);
  }, []);

  return { phase, error, localOnly, setLocalOnly, start, cancel, retryRemaining: backToInitial, ...useCacheActions(fileHash, backToInitial) };
}

export type OcrBanner = ReturnType<typeof useOcrBanner>;
