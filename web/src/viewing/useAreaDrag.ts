import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { dragRect, isDragLargeEnough, screenRectToPercent, type PercentRect } from '../annotations/geometry';
import type { DragPreview } from './PageView';
import type { ViewerState } from './viewerState';

interface DragState {
  pageNumber: number;
  box: HTMLElement;
  start: { x: number; y: number };
  end: { x: number; y: number };
}

export interface AreaDrag {
  /** Starts a drag on a page (left button only). */
  onDragStart: (pageNumber: number, event: ReactMouseEvent<HTMLDivElement>) => void;
  /** The rectangle being dragged on `pageNumber`, or null. */
  preview: (pageNumber: number) => DragPreview | null;
}

/**
 * A rectangle dragged on one page, for an area highlight or an extraction region. It is clamped
 * to the page; on release, one large enough is handed over in percent of the page.
 */
export function useAreaDrag(viewer: ViewerState, onRegion: (pageNumber: number, rect: PercentRect) => void): AreaDrag {
  const [drag, setDrag] = useState<DragState | null>(null);
  const latest = useRef({ viewer, onRegion });
  latest.current = { viewer, onRegion };

  const onDragStart = useCallback((pageNumber: number, event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const box = event.currentTarget.querySelector<HTMLElement>('[data-page-box]') ?? event.currentTarget;
    const bounds = box.getBoundingClientRect();
    const point = { x: event.clientX - bounds.left, y: event.clientY - bounds.top };
    event.preventDefault();
    setDrag({ pageNumber, box, start: point, end: point });
  }, []);

  useEffect(() => {
    if (!drag) return;
    const position = (event: MouseEvent) => {
      const bounds = drag.box.getBoundingClientRect();
      return {
        x: Math.max(0, Math.min(bounds.width, event.clientX - bounds.left)),
        y: Math.max(0, Math.min(bounds.height, event.clientY - bounds.top)),
      };
    };
    const onMove = (event: MouseEvent) => setDrag((current) => (current ? { ...current, end: position(event) } : current));
    const onUp = (event: MouseEvent) => {
      const rect = dragRect(drag.start, position(event));
      setDrag(null);
      if (!isDragLargeEnough(rect)) return;
      const bounds = drag.box.getBoundingClientRect();
      const percent = screenRectToPercent(
        { left: bounds.left + rect.left, top: bounds.top + rect.top, width: rect.width, height: rect.height },
        bounds,
        latest.current.viewer.rotation,
      );
      if (percent) latest.current.onRegion(drag.pageNumber, percent);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [drag]);

  const preview = (pageNumber: number): DragPreview | null =>
    drag && drag.pageNumber === pageNumber
      ? { rect: dragRect(drag.start, drag.end), kind: viewer.extractionMode ? 'extraction' : 'area', color: viewer.highlightColor }
      : null;

  return { onDragStart, preview };
}
