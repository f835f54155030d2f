import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { AiError } from './types';

/** The viewer moves to the answer's first cited page this long after the answer arrived. */
const NAVIGATE_DELAY_MS = 1000;
/** A retried question goes out again this long after it is back in the box. */
const RETRY_DELAY_MS = 100;

export interface VisionModel {
  id: string;
  name: string;
}

export interface VisionModels {
  private: VisionModel[];
  frontier: VisionModel[];
  recommended: string;
}

export interface ExtractedPage {
  page: number;
  width: number;
  height: number;
}

export interface VisionFailure {
  error: AiError;
  retry: () => void;
}

async function classify(failure: unknown): Promise<AiError> {
  const message = failure instanceof Error ? failure.message : String(failure);
  try {
    return await invoke<AiError>('ai.classifyError', { message });
  } catch {
    return { type: 'unknown', message, userMessage: message, retryable: false };
  }
}

/** One page of the document as an image, and questions about it sent to a vision model. */
export function useVisionAnalysis({ fileHash, currentPage, active, onNavigate }: { fileHash: string; currentPage: number; active: boolean; onNavigate(page: number): void }) {
  const [models, setModels] = useState<VisionModels | null>(null);
  const [model, setModel] = useState('');
  const [extracted, setExtracted] = useState<ExtractedPage | null>(null);
  const [extracting, setExtracting] = useState(false);
  const [question, setQuestion] = useState('');
  const [analyzing, setAnalyzing] = useState(false);
  const [answer, setAnswer] = useState<string | null>(null);
  const [failure, setFailure] = useState<VisionFailure | null>(null);

  const pageRef = useRef(currentPage);
  pageRef.current = currentPage;
  const navigateRef = useRef(onNavigate);
  navigateRef.current = onNavigate;
  const timers = useRef(new Set<number>());
  const later = (ms: number, run: () => void) => {
    const id = window.setTimeout(() => {
      timers.current.delete(id);
      run();
    }, ms);
    timers.current.add(id);
  };
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);

  // The models are asked for once the section is first opened.
  useEffect(() => {
    if (!active || models) return;
    invoke<VisionModels>('panel.visionModels').then(
      (list) => {
        setModels(list);
        setModel((current) => current || list.recommended);
      },
      (error) => console.error('Failed to load vision models:', error),
    );
  }, [active, models]);

  // Another document: nothing extracted from it yet.
  useEffect(() => {
    setExtracted(null);
    setAnswer(null);
    setFailure(null);
  }, [fileHash]);

  const fail = async (error: unknown, retry: () => void) => setFailure({ error: await classify(error), retry });

  const extract = useCallback(async () => {
    setExtracting(true);
    setFailure(null);
    try {
      setExtracted(await invoke<ExtractedPage>('panel.extractPage', { page: pageRef.current }));
    } catch (error) {
      console.error('Image extraction error:', error);
      await fail(error, () => void extract());
    } finally {
      setExtracting(false);
    }
  }, []);

  const analyze = useCallback(
    async (asked: string) => {
      if (!extracted || !asked.trim()) return;
      setAnalyzing(true);
      setFailure(null);
      setAnswer(null);
      try {
        const result = await invoke<{ answer: string; citedPages?: number[] }>('panel.analyzeImage', { page: extracted.page, question: asked.trim(), model });
        setAnswer(result.answer);
        const first = result.citedPages?.[0];
        if (first !== undefined && first !== pageRef.current) later(NAVIGATE_DELAY_MS, () => navigateRef.current(first));
      } catch (error) {
        console.error('Vision analysis error:', error);
        await fail(error, () => {
          setFailure(null);
          setQuestion(asked);
          later(RETRY_DELAY_MS, () => void analyzeRef.current(asked));
        });
      } finally {
        setAnalyzing(false);
      }
    },
    [extracted, model],
  );
  // A retry runs the newest `analyze`, whatever was chosen since the failure.
  const analyzeRef = useRef(analyze);
  analyzeRef.current = analyze;

  return { models, model, setModel, extracted, extracting, extract, question, setQuestion, analyzing, analyze, answer, failure };
}
