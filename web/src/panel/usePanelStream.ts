import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../bridge';
import {
  panelEngine,
  STREAM_COMPLETE_EVENT,
  STREAM_ERROR_EVENT,
  STREAM_TOKEN_EVENT,
  toStreamComplete,
  toStreamFailure,
  type StreamComplete,
  type StreamFailure,
} from './panelEngine';
import type { EgressEntry } from './types';

export type StreamStatus = 'idle' | 'waiting' | 'streaming' | 'complete' | 'stopped' | 'error';

export interface PanelStreamState {
  status: StreamStatus;
  streamedText: string;
  /** From the start until it completes, fails or is stopped. */
  isStreaming: boolean;
  isComplete: boolean;
  error: string | null;
  citedPages: number[];
  tokensIn: number;
  tokensOut: number;
  /** When the request was sent (Date.now()), for the thinking phases. */
  startedAt: number | null;
  /** The request as the egress journal recorded it, once the stream has ended. */
  egress: EgressEntry | null;
}

export interface StreamHandlers {
  onComplete: (event: StreamComplete) => void;
  onError: (event: StreamFailure) => void;
}

export interface PanelStream {
  state: PanelStreamState;
  /**
   * Cancels the running stream, then runs `start` (which asks the engine to start one and yields
   * its id, or null when no stream was started); clears the fields once it has an id.
   */
  startStream: (start: () => Promise<string | null>) => Promise<string | null>;
  /** Stops the stream; the text so far stays. Resolves false when it had already ended. */
  stopStream: () => Promise<boolean>;
  reset: () => void;
}

export const IDLE_STREAM: PanelStreamState = {
  status: 'idle',
  streamedText: '',
  isStreaming: false,
  isComplete: false,
  error: null,
  citedPages: [],
  tokensIn: 0,
  tokensOut: 0,
  startedAt: null,
  egress: null,
};

type Routed = { name: string; payload: unknown };

const streamIdOf = (payload: unknown) => (payload as { streamId?: unknown } | null)?.streamId;

function cancelQuietly(streamId: string): Promise<boolean> {
  return panelEngine.cancelStream(streamId).catch((error: unknown) => {
    console.warn('[AiPanel] Could not cancel the stream:', error);
    return false;
  });
}

/** The panel's one answer stream, fed by the engine's stream events. */
export function usePanelStream(handlers: StreamHandlers): PanelStream {
  const [state, setState] = useState<PanelStreamState>(IDLE_STREAM);
  const current = useRef<string | null>(null);
  const starting = useRef(false);
  const stopWhileStarting = useRef(false);
  const buffered = useRef<Routed[]>([]);
  const ready = useRef<Promise<unknown>>(Promise.resolve());
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;

  const apply = useCallback(({ name, payload }: Routed) => {
    if (name === STREAM_TOKEN_EVENT) {
      const token = (payload as { token?: unknown }).token;
      if (typeof token !== 'string') return;
      setState((s) => ({ ...s, status: 'streaming', streamedText: s.streamedText + token }));
    } else if (name === STREAM_COMPLETE_EVENT) {
      const event = toStreamComplete(payload);
      if (!event) return;
      current.current = null;
      setState((s) => ({
        ...s,
        status: 'complete',
        streamedText: event.answer || s.streamedText,
        isStreaming: false,
        isComplete: true,
        citedPages: event.citedPages,
        tokensIn: event.tokensIn,
        tokensOut: event.tokensOut,
        egress: event.egress ?? null,
      }));
      handlersRef.current.onComplete(event);
    } else if (name === STREAM_ERROR_EVENT) {
      const event = toStreamFailure(payload);
      if (!event) return;
      current.current = null;
      setState((s) => ({ ...s, status: 'error', isStreaming: false, error: event.message, egress: event.egress ?? null }));
      handlersRef.current.onError(event);
    }
  }, []);

  const route = useCallback(
    (routed: Routed) => {
      const id = streamIdOf(routed.payload);
      // Events can overtake the answer that names their stream: keep them until it arrives.
      if (starting.current && current.current === null) buffered.current.push(routed);
      else if (id !== undefined && id === current.current) apply(routed);
    },
    [apply],
  );

  useEffect(() => {
    let live = true;
    const stops: Array<() => void> = [];
    ready.current = Promise.all(
      [STREAM_TOKEN_EVENT, STREAM_COMPLETE_EVENT, STREAM_ERROR_EVENT].map((name) =>
        listen(name, (payload) => route({ name, payload })).then((stop) => (live ? stops.push(stop) : stop())),
      ),
    ).catch((error: unknown) => console.warn('[AiPanel] Stream events are unavailable:', error));
    return () => {
      live = false;
      for (const stop of stops.splice(0)) stop();
      // Leaving the panel ends its answer.
      const running = current.current;
      current.current = null;
      if (running) void cancelQuietly(running);
    };
  }, [route]);

  const startStream = useCallback(
    async (start: () => Promise<string | null>) => {
      const previous = current.current;
      current.current = null;
      if (previous) void cancelQuietly(previous);
      await ready.current;
      starting.current = true;
      stopWhileStarting.current = false;
      buffered.current = [];
      const startedAt = Date.now();
      let id: string | null;
      try {
        id = await start();
      } finally {
        starting.current = false;
      }
      const early = buffered.current.splice(0);
      if (id === null) return null;
      if (stopWhileStarting.current) {
        void cancelQuietly(id);
        setState({ ...IDLE_STREAM, status: 'stopped', startedAt });
        return null;
      }
      current.current = id;
      setState({ ...IDLE_STREAM, status: 'waiting', isStreaming: true, startedAt });
      for (const routed of early) if (streamIdOf(routed.payload) === id && current.current === id) apply(routed);
      return id;
    },
    [apply],
  );

  const stopStream = useCallback(async () => {
    const id = current.current;
    current.current = null;
    if (starting.current) stopWhileStarting.current = true;
    setState((s) => (s.isStreaming ? { ...s, status: 'stopped', isStreaming: false } : s));
    return id ? cancelQuietly(id) : false;
  }, []);

  const reset = useCallback(() => {
    const id = current.current;
    current.current = null;
    if (id) void cancelQuietly(id);
    setState(IDLE_STREAM);
  }, []);

  return { state, startStream, stopStream, reset };
}
