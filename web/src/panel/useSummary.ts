import { useCallback, useEffect, useRef, useState } from 'react';
import { panelEngine } from './panelEngine';

export const AUTO_SUMMARY_DELAY_MS = 500;

export interface SummaryInputs {
  fileHash: string;
  model: string;
  useSanitized: boolean;
  /** The summary cached for the document: undefined until the status has been read. */
  cached: string | null | undefined;
  hasChunks: boolean;
  /** Generate once, as the panel opens, when there is none. */
  auto: boolean;
  onFailure: (error: unknown) => void;
}

/** The document's summary: the cached one, or one generated on request (or once on opening). */
export function useSummary({ fileHash, model, useSanitized, cached, hasChunks, auto, onFailure }: SummaryInputs) {
  const [summary, setSummary] = useState<string | null>(null);
  const [summarizing, setSummarizing] = useState(false);
  const busy = useRef(false);
  const autoStarted = useRef(false);
  const latest = useRef({ fileHash, model, useSanitized, onFailure });
  latest.current = { fileHash, model, useSanitized, onFailure };

  useEffect(() => {
    if (cached) setSummary((current) => current ?? cached);
  }, [cached]);

  const generate = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    setSummarizing(true);
    const { fileHash: hash, model: chosen, useSanitized: sanitized } = latest.current;
    try {
      const text = await panelEngine.summary(hash, chosen, sanitized);
      if (!text.trim() || text === 'undefined' || text === 'null') throw new Error('AI returned empty response');
      setSummary(text);
    } catch (error) {
      console.error('[AiPanel] Summary generation error:', error);
      latest.current.onFailure(error);
    } finally {
      busy.current = false;
      setSummarizing(false);
    }
  }, []);

  const due = auto && !autoStarted.current && hasChunks && cached !== undefined && !cached && summary === null && !summarizing;
  useEffect(() => {
    if (!due) return;
    const timer = setTimeout(() => {
      autoStarted.current = true;
      void generate();
    }, AUTO_SUMMARY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [due, generate]);

  return { summary, summarizing, generate };
}
