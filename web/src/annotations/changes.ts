import { useEffect, useRef } from 'react';

type Listener = (fileHash: string, origin: string) => void;

const listeners = new Set<Listener>();

/**
 * Tells every other view of a document's annotations (the viewer's overlay, the Notes list, the
 * rail's count) that they changed. `origin` names the view that made the change; it already
 * reloads itself and is not told again.
 */
export function announceAnnotationChange(fileHash: string, origin: string): void {
  if (!fileHash) return;
  for (const listener of [...listeners]) {
    try {
      listener(fileHash, origin);
    } catch (error) {
      console.error('[annotations] change listener failed:', error);
    }
  }
}

/** Calls `onChange` when another view changes the annotations of `fileHash`. */
export function useAnnotationChanges(fileHash: string, origin: string, onChange: () => void): void {
  const callback = useRef(onChange);
  callback.current = onChange;
  useEffect(() => {
    if (!fileHash) return;
    const listener: Listener = (changed, from) => {
      if (changed === fileHash && from !== origin) callback.current();
    };
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, [fileHash, origin]);
}
