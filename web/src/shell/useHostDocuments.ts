import { useEffect, useRef } from 'react';
import { hasEngine } from '../bridge';
import { startFileOpenBridge } from './fileOpenBridge';
import { CLEAR_CURRENT_PDF_EVENT } from './ViewerErrorFallback';

/**
 * Documents arriving from outside the view: paths the host hands over, the viewer's fallback
 * asking to close the document, and files dropped where no drop region takes them.
 */
export function useHostDocuments(openPath: (path: string) => Promise<void>, clearDocument: () => void, notify: (message: string) => void): void {
  const bridge = useRef({ openPath, notify });
  bridge.current = { openPath, notify };
  useEffect(() => {
    if (!hasEngine()) return;
    return startFileOpenBridge({
      openPath: (path) => bridge.current.openPath(path),
      notify: (message) => bridge.current.notify(message),
    });
  }, []);

  useEffect(() => {
    window.addEventListener(CLEAR_CURRENT_PDF_EVENT, clearDocument);
    return () => window.removeEventListener(CLEAR_CURRENT_PDF_EVENT, clearDocument);
  }, [clearDocument]);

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
}
