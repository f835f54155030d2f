import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { hasEngine, listen } from '../bridge';
import { errorText } from '../editing/pageOps';
import { errorReporting } from '../shell/errorReporting';
import {
  DOCUMENT_STATE_EVENT,
  EMPTY_DOCUMENT_STATE,
  NOTIFY_EVENT,
  session,
  toDocumentState,
  type DocumentState,
} from './api';

export interface DocumentSession {
  state: DocumentState;
  /** A load is on its way (upload or engine work) or the viewer has not reported the first page. */
  isLoadingPdf: boolean;
  /** The error line above the document; null when there is none or the user closed it. */
  errorLine: string | null;
  setErrorLine: (text: string | null) => void;
  loadPdf: (file: File) => Promise<void>;
  loadPdfFromPath: (path: string) => Promise<void>;
  loadSamplePdf: () => Promise<boolean>;
  restoreLastPdf: () => Promise<void>;
  replaceFile: (file: Blob, name: string) => Promise<void>;
  dismissRestore: () => void;
  clearDocument: () => void;
  markPdfReady: () => void;
}

function samePages(a: DocumentState['pages'], b: DocumentState['pages']): boolean {
  return a.length === b.length && a.every((page, i) => page.width === b[i]?.width && page.height === b[i]?.height && page.rotation === b[i]?.rotation);
}

/**
 * Mirrors the engine's current document. The engine publishes the whole record on every change;
 * command answers carry it too, but one is applied only when no event arrived while the command
 * ran, since events and answers travel on different connections and an answer can be older.
 */
export function useDocumentSession(notify: (message: string) => void): DocumentSession {
  const [state, setState] = useState<DocumentState>(EMPTY_DOCUMENT_STATE);
  const stateRef = useRef(state);
  const [errorLine, setErrorLine] = useState<string | null>(null);
  const [pending, setPending] = useState(0);
  const events = useRef(0);
  const notifyRef = useRef(notify);
  notifyRef.current = notify;

  const replaceState = useCallback((incoming: DocumentState) => {
    const previous = stateRef.current;
    // Progress events repeat the page list; keeping the same array spares the viewer a relayout.
    const next = incoming.docId === previous.docId && samePages(incoming.pages, previous.pages) ? { ...incoming, pages: previous.pages } : incoming;
    if (next.error !== previous.error) setErrorLine(next.error);
    stateRef.current = next;
    setState(next);
  }, []);

  const accept = useCallback(
    (next: DocumentState, fromEvent: boolean) => {
      if (fromEvent) events.current += 1;
      replaceState(next);
    },
    [replaceState],
  );

  useEffect(() => {
    if (!hasEngine()) return;
    let stopped = false;
    const unlisteners: Array<() => void> = [];
    const keep = (unlisten: () => void) => (stopped ? unlisten() : unlisteners.push(unlisten));
    const seen = events.current;
    void (async () => {
      try {
        keep(await listen(DOCUMENT_STATE_EVENT, (payload) => accept(toDocumentState(payload), true)));
        keep(
          await listen(NOTIFY_EVENT, (payload) => {
            const message = (payload as { message?: unknown } | null)?.message;
            if (typeof message === 'string' && message) notifyRef.current(message);
          }),
        );
      } catch (error) {
        console.warn('[document] Engine events are unavailable:', error);
      }
      try {
        const current = await session.state();
        if (!stopped && events.current === seen) accept(current, false);
      } catch (error) {
        console.warn('[document] session.state failed:', error);
      }
    })();
    return () => {
      stopped = true;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, [accept]);

  /** Runs one session command and takes its answer, unless an event has already brought news. */
  const run = useCallback(
    async (command: () => Promise<DocumentState>, loading = false) => {
      const seen = events.current;
      if (loading) setPending((n) => n + 1);
      try {
        const next = await command();
        if (events.current === seen) accept(next, false);
        // An answer that carries an error shows it even when the same text was shown before.
        if (next.error) setErrorLine(next.error);
        return next;
      } finally {
        if (loading) setPending((n) => n - 1);
      }
    },
    [accept],
  );

  const loadPdf = useCallback(
    async (file: File) => {
      try {
        await run(() => session.loadFile(file), true);
      } catch (error) {
        setErrorLine(errorText(error, 'Failed to process PDF file'));
      }
    },
    [run],
  );

  const loadPdfFromPath = useCallback(
    async (path: string) => {
      try {
        await run(() => session.loadPath(path), true);
      } catch (error) {
        console.error('[loadPdfFromPath] Failed to read file:', error);
        // The engine's text already reads "Failed to open file: …".
        setErrorLine(errorText(error, 'Failed to open file'));
      }
    },
    [run],
  );

  const loadSamplePdf = useCallback(async () => {
    try {
      const next = await run(session.loadSample, true);
      return next.docId !== null;
    } catch (error) {
      console.error('Failed to load sample PDF:', error);
      setErrorLine('Failed to load sample PDF. Please try uploading your own file.');
      return false;
    }
  }, [run]);

  const restoreLastPdf = useCallback(async () => {
    try {
      await run(session.restore, true);
    } catch (error) {
      setErrorLine(errorText(error, 'Failed to restore PDF'));
    }
  }, [run]);

  const replaceFile = useCallback(
    async (file: Blob, name: string) => {
      try {
        await run(() => session.replace(file, name), true);
      } catch (error) {
        setErrorLine(errorText(error, 'Failed to process PDF file'));
      }
    },
    [run],
  );

  const dismissRestore = useCallback(() => {
    replaceState({ ...stateRef.current, restoreInfo: null });
    run(session.dismissRestore).catch((error: unknown) => console.warn('[document] dismissRestore failed:', error));
  }, [run]);

  const clearDocument = useCallback(() => {
    replaceState(EMPTY_DOCUMENT_STATE);
    setErrorLine(null);
    run(session.clear).catch((error: unknown) => console.warn('[document] clear failed:', error));
  }, [run]);

  const markPdfReady = useCallback(() => {
    if (stateRef.current.isLoadingPdf) replaceState({ ...stateRef.current, isLoadingPdf: false });
    run(session.markReady).catch((error: unknown) => console.warn('[document] markReady failed:', error));
  }, [run]);

  useEffect(() => {
    if (state.docId === null) {
      errorReporting.clearContext();
      return;
    }
    errorReporting.updatePDFContext({ fileName: state.fileName, fileSize: state.fileSize, hasPassword: false });
  }, [state.docId, state.fileName, state.fileSize]);

  return useMemo(
    () => ({
      state,
      isLoadingPdf: state.isLoadingPdf || pending > 0,
      errorLine,
      setErrorLine,
      loadPdf,
      loadPdfFromPath,
      loadSamplePdf,
      restoreLastPdf,
      replaceFile,
      dismissRestore,
      clearDocument,
      markPdfReady,
    }),
    [state, pending, errorLine, loadPdf, loadPdfFromPath, loadSamplePdf, restoreLastPdf, replaceFile, dismissRestore, clearDocument, markPdfReady],
  );
}
