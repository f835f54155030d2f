import { useCallback, useEffect, useRef, useState } from 'react';
import { listen, refusalKind } from '../bridge';
import { panelEngine, messageOf, VISION_PHASE_EVENT, type QuestionRequest, type StreamComplete, type StreamFailure } from './panelEngine';
import type { PanelNotice } from './ErrorNotices';
import { usePanelStream, type PanelStream } from './usePanelStream';
import type { AiError, KnowledgeMode, PanelScope } from './types';

export type VisionPhase = 'idle' | 'rendering' | 'analyzing';

export const NO_NOTICE: PanelNotice = { plain: null, error: null, preservedQuestion: null };

/** The engine's classification of a failure; a classification that fails itself reads as unknown. */
export async function classifyFailure(message: string): Promise<AiError> {
  try {
    return await panelEngine.classifyError(message);
  } catch (error) {
    console.warn('[AiPanel] Could not classify the error:', error);
    return { type: 'unknown', message, userMessage: 'Something went wrong with the AI service. Please try again.', retryable: true };
  }
}

export interface AskInputs {
  fileHash: string;
  currentPage: number;
  selectedText: string;
  model: string;
  useSanitized: boolean;
  reloadConversation: () => Promise<void>;
}

export interface AskOverrides {
  question?: string;
  scope?: PanelScope;
  page?: number;
}

/** The answer on show: its question (the pending one, or the just-recorded turn's) and outcome. */
export interface LiveAnswerState {
  stream: PanelStream['state'];
  error: AiError | null;
  visionPhase: VisionPhase;
  visionAnswer: { text: string; citedPages: number[] } | null;
  /** The recorded turn the live answer shows (the thread leaves it out). */
  turnId: string | null;
  question: string | null;
}

/** The vision path's phase, as the engine publishes it for this document. */
function useVisionPhase(fileHash: string) {
  const state = useState<VisionPhase>('idle');
  const setPhase = state[1];
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listen(VISION_PHASE_EVENT, (payload) => {
      const event = payload as { fileHash?: unknown; phase?: unknown } | null;
      if (event?.fileHash !== fileHash) return;
      if (event.phase === 'rendering' || event.phase === 'analyzing' || event.phase === 'idle') setPhase(event.phase);
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [fileHash, setPhase]);
  return state;
}

/** What the user has typed and chosen. */
function useAskOptions() {
  const [question, setQuestionText] = useState('');
  const [questionError, setQuestionError] = useState<string | null>(null);
  const [scope, setScope] = useState<PanelScope>('document');
  const [knowledgeMode, setKnowledgeMode] = useState<KnowledgeMode>('document');
  const [temperature, setTemperature] = useState(0.3);
  const setQuestion = useCallback((text: string) => {
    setQuestionText(text);
    setQuestionError(null);
  }, []);
  return { question, setQuestion, questionError, setQuestionError, scope, setScope, knowledgeMode, setKnowledgeMode, temperature, setTemperature };
}

export function useAskQuestion(inputs: AskInputs) {
  const options = useAskOptions();
  const { question, setQuestion, setQuestionError, scope, temperature, knowledgeMode } = options;
  const [asking, setAsking] = useState(false);
  const [notice, setNotice] = useState<PanelNotice>(NO_NOTICE);
  const [liveError, setLiveError] = useState<AiError | null>(null);
  const [visionPhase, setVisionPhase] = useVisionPhase(inputs.fileHash);
  const [visionAnswer, setVisionAnswer] = useState<LiveAnswerState['visionAnswer']>(null);
  const [shown, setShown] = useState<{ question: string | null; turnId: string | null }>({ question: null, turnId: null });
  const askingRef = useRef(false);
  const pending = useRef<string | null>(null);
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;

  const setBusy = (busy: boolean) => {
    askingRef.current = busy;
    setAsking(busy);
  };
  const showPending = (text: string | null) => {
    pending.current = text;
    setShown({ question: text, turnId: null });
  };

  const openClassified = useCallback(async (message: string, preserved: string | null) => {
    const error = await classifyFailure(message);
    setNotice({ plain: null, error, preservedQuestion: preserved });
    return error;
  }, []);

  const onComplete = useCallback((event: StreamComplete) => {
    setBusy(false);
    if (event.turn) {
      // The engine recorded the turn before this event left it.
      pending.current = null;
      setShown({ question: event.turn.question, turnId: event.turn.id });
      setQuestion('');
      void inputsRef.current.reloadConversation();
    } else if (event.emptyError) {
      setLiveError(event.emptyError);
    } else if (event.turnError) {
      console.warn('[AiPanel] The answer was not recorded:', event.turnError);
    }
  }, []);

  const onError = useCallback(
    (event: StreamFailure) => {
      setBusy(false);
      void openClassified(event.message, pending.current).then(setLiveError);
    },
    [openClassified],
  );

  const stream = usePanelStream({ onComplete, onError });

  // The engine marks what the user can mend; anything else is classified.
  const showFailure = useCallback(
    async (failure: unknown, asked: string | null) => {
      const message = messageOf(failure);
      const kind = refusalKind(failure);
      if (kind === 'question-check') setQuestionError(message);
      else if (kind === 'refusal') setNotice({ plain: message, error: null, preservedQuestion: null });
      else {
        console.error('Error asking question:', message);
        await openClassified(message, asked);
      }
    },
    [openClassified],
  );

  const askVision = useCallback(async (text: string) => {
    const { fileHash, reloadConversation } = inputsRef.current;
    stream.reset();
    setVisionPhase('rendering');
    try {
      const result = await panelEngine.askVision(fileHash, text, temperature);
      setVisionAnswer({ text: result.answer, citedPages: result.citedPages });
      pending.current = null;
      setShown({ question: text.trim(), turnId: result.turn?.id ?? null });
      setQuestion('');
      await reloadConversation();
    } catch (error) {
      console.error('[AiPanel] Vision Q&A error:', error);
      setLiveError(await classifyFailure(messageOf(error)));
    } finally {
      setVisionPhase('idle');
      setBusy(false);
    }
  }, [stream, temperature]);

  const ask = useCallback(
    async (overrides: AskOverrides = {}) => {
      if (askingRef.current) return;
      const { fileHash, currentPage, selectedText, model, useSanitized } = inputsRef.current;
      const text = overrides.question ?? question;
      const request: QuestionRequest = {
        fileHash,
        question: text,
        scope: overrides.scope ?? scope,
        currentPage: overrides.page ?? currentPage,
        selectedText,
        model,
        useSanitized,
        temperature,
        knowledgeMode,
      };
      setBusy(true);
      setQuestionError(null);
      let vision = false;
      try {
        const id = await stream.startStream(async () => {
          const result = await panelEngine.ask(request);
          if (result.path === 'vision') {
            vision = true;
            return null;
          }
          setNotice(NO_NOTICE);
          setLiveError(null);
          setVisionAnswer(null);
          showPending(text.trim());
          return result.streamId;
        });
        if (vision) {
          setNotice(NO_NOTICE);
          setLiveError(null);
          setVisionAnswer(null);
          showPending(text.trim());
          await askVision(text);
        } else if (id === null) setBusy(false);
      } catch (error) {
        setBusy(false);
        await showFailure(error, text);
      }
    },
    [question, scope, temperature, knowledgeMode, stream, askVision, showFailure],
  );

  const stop = useCallback(async () => {
    setBusy(false);
    // A stream that ended meanwhile may have recorded its turn.
    if (!(await stream.stopStream())) void inputsRef.current.reloadConversation();
  }, [stream]);

  /** Forgets the answer on show (a hand-over starts afresh). */
  const clearAnswer = useCallback(() => {
    stream.reset();
    setLiveError(null);
    setVisionAnswer(null);
    showPending(null);
  }, [stream]);

  const live: LiveAnswerState = {
    stream: stream.state,
    error: liveError,
    visionPhase,
    visionAnswer,
    turnId: shown.turnId,
    question: shown.question,
  };

  return {
    ...options,
    asking,
    ask,
    stop,
    clearAnswer,
    live,
    notice,
    setNotice,
    /** Shows a failure of another request (the summary) as the question's own would be. */
    showFailure,
  };
}

export type AskQuestion = ReturnType<typeof useAskQuestion>;
