import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import type { PageInfo } from './documentTypes';
import { COLUMN_MARGIN, columnLayout, pagesToRender, visibleRange, type ColumnLayout } from './pageGeometry';
import type { ViewerOperations, ViewerState } from './viewerState';

/** Space above the first page inside the scroll container, clear of the floating toolbar. */
export const COLUMN_TOP = 72;
/** After a requested scroll, pages passing by do not count as seen for this long. */
const NAVIGATION_QUIET_MS = 500;
/** A page counts as the visible one once it fills more than this share of the view (or of itself). */
const VISIBLE_SHARE = 0.3;

export interface PageColumnView {
  /** Width available to the pages; 0 until the scroller has been measured. */
  columnWidth: number;
  layout: ColumnLayout;
  /** Page numbers near the view, whose images and text are asked for. */
  renderPages: number[];
}

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

/**
 * Lays the pages out in the scroller's width and follows its scrolling: which pages are near
 * the view, which one is the visible page, the same spot kept at the top across zoom, rotation
 * and resize, and a scroll to every requested page.
 */
export function useColumnLayout(
  scroller: RefObject<HTMLDivElement>,
  pages: readonly PageInfo[],
  viewer: ViewerState,
  ops: ViewerOperations,
): PageColumnView {
  const [columnWidth, setColumnWidth] = useState(0);
  const [renderPages, setRenderPages] = useState<number[]>([]);
  const layout = useMemo(() => columnLayout(pages, columnWidth, viewer.scale, viewer.rotation), [pages, columnWidth, viewer.scale, viewer.rotation]);

  const latest = useRef({ layout, viewer, ops, columnWidth });
  latest.current = { layout, viewer, ops, columnWidth };

  // ---- column width -------------------------------------------------------------------------
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => {
      const style = window.getComputedStyle(element);
      const content = element.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
      setColumnWidth(Math.max(0, Math.floor(content - COLUMN_MARGIN)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [scroller]);

  // ---- what is in view ----------------------------------------------------------------------
  const quietUntil = useRef(0);
  /** The page at the top edge of the view and how far into it, kept so zooming stays in place. */
  const anchor = useRef<{ index: number; fraction: number }>({ index: 0, fraction: 0 });

  const update = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    const current = latest.current.layout;
    const top = element.scrollTop - COLUMN_TOP;
    const height = element.clientHeight;
    const range = visibleRange(current, top, height);
    const next = current.boxes.length && latest.current.columnWidth > 0 ? pagesToRender(range, current.boxes.length) : [];
    setRenderPages((previous) => (sameList(previous, next) ? previous : next));
    if (!range) return;
    const [first, last] = range;
    const firstBox = current.boxes[first];
    if (firstBox && firstBox.height > 0) {
      anchor.current = { index: first, fraction: (top - (current.tops[first] ?? 0)) / firstBox.height };
    }
    if (performance.now() < quietUntil.current) return;
    let best = -1;
    let bestShare = 0;
    for (let index = first; index <= last; index += 1) {
      const pageTop = current.tops[index] ?? 0;
      const pageHeight = current.boxes[index]?.height ?? 0;
      const seen = Math.min(top + height, pageTop + pageHeight) - Math.max(top, pageTop);
      const share = seen / Math.max(1, Math.min(pageHeight, height));
      if (share > bestShare) {
        bestShare = share;
        best = index;
      }
    }
    if (best >= 0 && bestShare > VISIBLE_SHARE && best + 1 !== latest.current.viewer.visiblePage) {
      latest.current.ops.setVisiblePage(best + 1);
    }
  }, [scroller]);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        update();
      });
    };
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      element.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(frame);
    };
  }, [scroller, update]);

  // Keep the same spot of the same page at the top when the layout changes (zoom, rotation, resize).
  const previousLayout = useRef<ColumnLayout | null>(null);
  useLayoutEffect(() => {
    const element = scroller.current;
    const before = previousLayout.current;
    // Sizes guessed before the column was measured are no place to return to.
    previousLayout.current = columnWidth > 0 ? layout : null;
    if (element && before && before !== layout && before.boxes.length === layout.boxes.length) {
      const { index, fraction } = anchor.current;
      const box = layout.boxes[index];
      if (box) element.scrollTop = COLUMN_TOP + (layout.tops[index] ?? 0) + fraction * box.height;
      element.scrollLeft = Math.max(0, (element.scrollWidth - element.clientWidth) / 2);
    }
    update();
  }, [scroller, layout, columnWidth, update]);

  // ---- scroll to a requested page -----------------------------------------------------------
  const handledNavigation = useRef(viewer.navigation);
  useEffect(() => {
    if (viewer.navigation === handledNavigation.current) return;
    handledNavigation.current = viewer.navigation;
    const element = scroller.current;
    const index = viewer.currentPage - 1;
    const pageTop = layout.tops[index];
    if (!element || pageTop === undefined) return;
    // The page lands where the first page starts, just under the floating toolbar.
    const target = pageTop;
    quietUntil.current = performance.now() + NAVIGATION_QUIET_MS;
    // Long jumps go straight there: a smooth scroll across hundreds of pages would ask the
    // engine for every page on the way.
    const far = Math.abs(target - element.scrollTop) > element.clientHeight * 3;
    element.scrollTo({ top: target, behavior: far ? 'auto' : 'smooth' });
    const timer = window.setTimeout(update, NAVIGATION_QUIET_MS + 20);
    return () => window.clearTimeout(timer);
  }, [scroller, viewer.navigation, viewer.currentPage, layout, update]);

  return { columnWidth, layout, renderPages };
}
