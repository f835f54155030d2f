import { invoke, listen, type Unlisten } from '../bridge';
import { decideDrop, droppedPaths } from './droppedPaths';

export const OPEN_PDF_EVENT = 'open-pdf';
export const DRAG_DROP_EVENT = 'drag-drop';

export interface FileOpenCallbacks {
  openPath: (path: string) => Promise<void> | void;
  notify: (message: string) => void;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Receives PDFs the engine is asked to open (a path at start-up, the file manager, a drop on the
 * window) and only then tells the engine that the page is ready, so a path held back until now
 * reaches a listener. Returns the operation that removes the listeners.
 */
export function startFileOpenBridge(callbacks: FileOpenCallbacks): () => void {
  let stopped = false;
  const unlisteners: Unlisten[] = [];
  const keep = (unlisten: Unlisten) => {
    if (stopped) unlisten();
    else unlisteners.push(unlisten);
  };

  const openPath = async (path: string) => {
    try {
      await callbacks.openPath(path);
    } catch (error) {
      console.error('[fileOpen] Failed to open', path, error);
      callbacks.notify(`Failed to open: ${messageOf(error)}`);
    }
  };

  void (async () => {
    try {
      keep(await listen(OPEN_PDF_EVENT, (payload) => void openPath(String(payload))));
      keep(
        await listen(DRAG_DROP_EVENT, (payload) => {
          const decision = decideDrop(droppedPaths(payload));
          if (decision.kind === 'open') void openPath(decision.path);
          else if (decision.kind === 'reject') callbacks.notify(decision.message);
        }),
      );
    } catch (error) {
      console.warn('[fileOpen] Desktop file delivery is unavailable:', error);
      return;
    }
    if (stopped) return;
    try {
      await invoke('frontend_ready');
    } catch (error) {
      console.warn('[fileOpen] frontend_ready failed:', error);
    }
  })();

  return () => {
    stopped = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
