import { useCallback, useEffect, useRef, useState } from 'react';
import { Box, CircularProgress, Stack, Typography } from '@mui/material';
import { hasEngine } from '../bridge';
import { DocumentView } from '../viewing/DocumentView';
import type { OpenedDocument } from '../viewing/documentTypes';
import { closeDocument, openFile, openPath, openSample } from '../viewing/openDocument';
import { ErrorBoundary } from './ErrorBoundary';
import { errorReporting } from './errorReporting';
import { startFileOpenBridge } from './fileOpenBridge';
import { Header } from './Header';
import { LandingView } from './LandingView';
import { useNotify } from './Notifications';
import { CLEAR_CURRENT_PDF_EVENT, ViewerErrorFallback } from './ViewerErrorFallback';

type View =
  | { kind: 'landing' }
  | { kind: 'opening'; name: string }
  | { kind: 'document'; document: OpenedDocument }
  | { kind: 'failed'; error: Error; retry: () => Promise<OpenedDocument>; name: string };

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** Lets a failed open reach the viewer's boundary, which reports it and offers recovery. */
function FailedOpen({ error }: { error: Error }): never {
  throw error;
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1) || path;
}

/** Route "/": the landing view, or the open document. */
export function Workspace() {
  const notify = useNotify();
  const [view, setView] = useState<View>({ kind: 'landing' });
  const viewRef = useRef<View>(view);
  const generation = useRef(0);
  const [attempt, setAttempt] = useState(0);
  const [sampleBusy, setSampleBusy] = useState(false);
  const [sampleError, setSampleError] = useState<string | null>(null);

  /** The document the engine holds for this view; closed when the view lets go of it. */
  const heldDocId = useRef<string | null>(null);

  const show = useCallback((next: View) => {
    viewRef.current = next;
    setView(next);
  }, []);

  const release = useCallback(() => {
    if (heldDocId.current !== null) closeDocument(heldDocId.current);
    heldDocId.current = null;
    errorReporting.clearContext();
  }, []);

  const adopt = useCallback(
    (document: OpenedDocument) => {
      if (heldDocId.current !== document.docId) release();
      heldDocId.current = document.docId;
      errorReporting.updatePDFContext({ fileName: document.name, fileSize: document.size, hasPassword: false });
      show({ kind: 'document', document });
    },
    [release, show],
  );

  /**
   * Runs one open. A newer open or a close makes the result stale, and it is dropped.
   * `onFailure` "viewer" shows the viewer's recovery view; "throw" restores the previous view
   * and rethrows for the caller to report.
   */
  const runOpen = useCallback(
    async (name: string, open: () => Promise<OpenedDocument>, onFailure: 'viewer' | 'throw') => {
      const previous = viewRef.current;
      const ticket = ++generation.current;
      setAttempt((n) => n + 1);
      setSampleError(null);
      show({ kind: 'opening', name });
      let document: OpenedDocument;
      try {
        document = await open();
      } catch (error) {
        if (ticket !== generation.current) return;
        if (onFailure === 'throw') {
          if (previous.kind === 'document') {
            show(previous);
          } else {
            release();
            show({ kind: 'landing' });
          }
          throw error;
        }
        release();
        show({ kind: 'failed', error: asError(error), retry: open, name });
        return;
      }
      if (ticket === generation.current) adopt(document);
      else closeDocument(document.docId);
    },
    [adopt, release, show],
  );

  const openPicked = useCallback((file: File) => void runOpen(file.name, () => openFile(file), 'viewer'), [runOpen]);

  const openHostPath = useCallback(
    (path: string) => runOpen(baseName(path), () => openPath(path), 'throw'),
    [runOpen],
  );

  const close = useCallback(() => {
    generation.current += 1;
    release();
    show({ kind: 'landing' });
  }, [release, show]);

  useEffect(() => release, [release]);

  const trySample = useCallback(async () => {
    setSampleBusy(true);
    try {
      await runOpen('sample.pdf', openSample, 'throw');
    } catch (error) {
      setSampleError(asError(error).message);
    } finally {
      setSampleBusy(false);
    }
  }, [runOpen]);

  const retry = useCallback(() => {
    const current = viewRef.current;
    if (current.kind === 'failed') void runOpen(current.name, current.retry, 'viewer');
  }, [runOpen]);

  const bridgeCallbacks = useRef({ openPath: openHostPath, notify });
  bridgeCallbacks.current = { openPath: openHostPath, notify };

  useEffect(() => {
    if (!hasEngine()) return;
    return startFileOpenBridge({
      openPath: (path) => bridgeCallbacks.current.openPath(path),
      notify: (message) => bridgeCallbacks.current.notify(message),
    });
  }, []);

  useEffect(() => {
    window.addEventListener(CLEAR_CURRENT_PDF_EVENT, close);
    return () => window.removeEventListener(CLEAR_CURRENT_PDF_EVENT, close);
  }, [close]);

  // A file dropped outside the drop region must not replace the application with the file.
  useEffect(() => {
    const keepPage = (event: DragEvent) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes('Files')) event.preventDefault();
    };
    window.addEventListener('dragover', keepPage);
    window.addEventListener('drop', keepPage);
    return () => {
      window.removeEventListener('dragover', keepPage);
      window.removeEventListener('drop', keepPage);
    };
  }, []);

  return (
    <Box sx={{ minHeight: '100vh', display: 'flex', flexDirection: 'column' }}>
      <Header />
      {view.kind === 'landing' ? (
        <LandingView
          onOpenFile={openPicked}
          onOpenSample={() => void trySample()}
          sampleBusy={sampleBusy}
          sampleError={sampleError}
        />
      ) : (
        <ErrorBoundary fallback={(props) => <ViewerErrorFallback {...props} />} resetKeys={[attempt]} onReset={retry}>
          {view.kind === 'opening' && (
            <Stack role="status" alignItems="center" justifyContent="center" spacing={4} sx={{ flex: 1, py: 16 }}>
              <CircularProgress />
              <Typography color="text.secondary">Opening {view.name}…</Typography>
            </Stack>
          )}
          {view.kind === 'failed' && <FailedOpen error={view.error} />}
          {view.kind === 'document' && <DocumentView document={view.document} onClose={close} />}
        </ErrorBoundary>
      )}
    </Box>
  );
}
