import { useEffect, useRef } from 'react';
import { isTyping } from './typingTarget';

/** "+" / "=" zoom in, "-" zooms out and "0" fits the width, unless a field has the keyboard. */
export function useZoomKeys(enabled: boolean, actions: { zoomIn: () => void; zoomOut: () => void; fitWidth: () => void }): void {
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || isTyping(event.target)) return;
      const action =
        event.key === '+' || event.key === '=' ? latest.current.zoomIn : event.key === '-' ? latest.current.zoomOut : event.key === '0' ? latest.current.fitWidth : null;
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}
