import { useCallback, useEffect, useRef, useState } from 'react';
import { ocrEngine, startOcrRun, type OcrEntry } from './api';

export interface PageConfidence {
  value: number;
  label: 'High' | 'Med' | 'Low';
}

/** The rounded mean confidence of the page's words; null for a page without words. */
export function pageConfidence(entry: OcrEntry): PageConfidence | null {
  const boxes = entry.wordBoxes ?? [];
  if (boxes.length === 0) return null;
  const value = Math.round(boxes.reduce((sum, box) => sum + box.confidence, 0) / boxes.length);
  return { value, label: value >= 85 ? 'High' : value >= 65 ? 'Med' : 'Low' };
}

/** The OCR'd pages of a document as the review dialog edits them. */
export function useOcrReview(open: boolean, fileHash: string) {
  const [pages, setPages] = useState<Map<number, OcrEntry> | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  const [drafts, setDrafts] = useState<Record<number, string>>({});
  const [saving, setSaving] = useState(false);
  const [reOcring, setReOcring] = useState(false);
  const live = useRef(true);

  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const load = useCallback(async () => {
    const loaded = await ocrEngine.cachedFull(fileHash);
    if (!live.current) return loaded;
    setPages(loaded);
    setSelected((current) => (current !== null && loaded.has(current) ? current : (loaded.keys().next().value ?? null)));
    return loaded;
  }, [fileHash]);

  useEffect(() => {
    if (!open) return;
    setPages(null);
    setSelected(null);
    setDrafts({});
    load().catch((error: unknown) => {
      console.error('[OcrReviewDialog] load failed:', error);
      if (live.current) setPages(new Map());
    });
  }, [open, load]);

  const stored = selected !== null ? (pages?.get(selected)?.text ?? '') : '';
  const draft = selected !== null ? (drafts[selected] ?? stored) : '';
  const forget = (page: number) =>
    setDrafts(({ [page]: _dropped, ...rest }) => rest);

  const edit = useCallback((text: string) => {
    if (selected !== null) setDrafts((all) => ({ ...all, [selected]: text }));
  }, [selected]);

  const save = useCallback(async () => {
    if (selected === null) return;
    setSaving(true);
    try {
      await ocrEngine.saveText(fileHash, selected, draft);
      await load();
      if (live.current) forget(selected);
    } catch (error) {
      console.error('[OcrReviewDialog] save failed:', error);
    } finally {
      if (live.current) setSaving(false);
    }
  }, [fileHash, selected, draft, load]);

  /** Clears the page's record and OCRs it again. */
  const reOcr = useCallback(async () => {
    if (selected === null) return;
    const page = selected;
    setReOcring(true);
    try {
      await ocrEngine.clearPage(fileHash, page);
      const run = await startOcrRun({ fileHash, pages: [page] }, () => {});
      const outcome = await run.finished;
      if (outcome.message !== null) throw new Error(outcome.message);
    } catch (error) {
      console.error('[OcrReviewDialog] re-OCR failed:', error);
    }
    // The page's record is new or gone either way.
    try {
      await load();
      if (live.current) forget(page);
    } catch (error) {
      console.error('[OcrReviewDialog] load failed:', error);
    } finally {
      if (live.current) setReOcring(false);
    }
  }, [fileHash, selected, load]);

  return { pages, selected, select: setSelected, draft, dirty: draft !== stored, edit, save, saving, reOcr, reOcring };
}

export type OcrReview = ReturnType<typeof useOcrReview>;
