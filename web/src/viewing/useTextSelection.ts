import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import type { AnnotationType } from '../annotations/api';
import { screenRectToPercent, type PercentRect } from '../annotations/geometry';
import type { ColumnLayout } from './pageGeometry';
import type { SelectionAction } from './SelectionBar';
import { isTyping } from './typingTarget';
import type { ViewerState } from './viewerState';

export interface TextSelection {
  text: string;
  /** The selected words; where they are on screen is read from it when an action runs. */
  range: Range;
  /** Where the selection bar goes, relative to the page column. */
  barLeft: number;
  barTop: number;
}

export interface TextSelectionOptions {
  /** The scroll container: a press inside it is no press "outside the pages". */
  scroller: RefObject<HTMLDivElement>;
  /** The page column the selection must lie in; the bar is placed relative to it. */
  column: RefObject<HTMLDivElement>;
  viewer: ViewerState;
  /** A new layout moves the words away from the bar, so it lets go of the selection. */
  layout: ColumnLayout;
  onSelectionChange: (text: string) => void;
  /** An action on the selection, with the page it starts on and where the words are on it. */
  onMark: (type: AnnotationType, page: number, rect: PercentRect) => void;
}

export interface TextSelectionControl {
  selection: TextSelection | null;
  selectionBar: RefObject<HTMLDivElement>;
  onMouseUp: () => void;
  onColumnMouseDown: (event: ReactMouseEvent) => void;
  onSelectionAction: (action: SelectionAction) => void;
  dismissSelection: () => void;
  /** Lets go of the selection once a mark has been made from it (the viewer's text stays as it is). */
  release: () => void;
}

const ACTION_KEYS: Record<string, SelectionAction> = { h: 'highlight', n: 'note', u: 'underline', s: 'strikethrough' };

/**
 * Selected text in the pages and its bar: placed on mouse up, dismissed by a press elsewhere or
 * Escape, and acted on from the bar or by key (h, n, u, s).
 */
export function useTextSelection(options: TextSelectionOptions): TextSelectionControl {
  const { scroller, column, layout } = options;
  const selectionBar = useRef<HTMLDivElement>(null);
  const [selection, setSelection] = useState<TextSelection | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const clearSelection = useCallback((report = true) => {
    setSelection(null);
    if (report) latest.current.onSelectionChange('');
  }, []);

  const release = useCallback(() => {
    clearSelection(false);
    window.getSelection()?.removeAllRanges();
  }, [clearSelection]);

  const onMouseUp = useCallback(() => {
    const { viewer: state } = latest.current;
    if (state.areaSelectMode || state.extractionMode) return;
    const selected = window.getSelection();
    const container = column.current;
    if (!selected || selected.rangeCount === 0 || selected.isCollapsed || !container) return;
    const range = selected.getRangeAt(0);
    if (!container.contains(range.commonAncestorContainer)) return;
    const rect = range.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) return;
    const origin = container.getBoundingClientRect();
    const text = selected.toString();
    setSelection({
      text,
      range: range.cloneRange(),
      barLeft: Math.max(10, rect.left - origin.left),
      barTop: rect.bottom - origin.top + 5,
    });
    latest.current.onSelectionChange(text);
    window.setTimeout(() => selectionBar.current?.querySelector<HTMLButtonElement>('button')?.focus({ preventScroll: true }), 100);
  }, [column]);

  // A press anywhere outside the pages and outside any toolbar lets go of the selection.
  useEffect(() => {
    if (!selection) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as HTMLElement | null;
      if (!target || scroller.current?.contains(target)) return;
      if (target.closest('[role="toolbar"], [role="dialog"], [role="presentation"]')) return;
      clearSelection();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [selection, scroller, clearSelection]);

  // Pressing in the pages starts a new selection: the old bar goes away.
  const onColumnMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      if (selection && !selectionBar.current?.contains(event.target as Node)) setSelection(null);
    },
    [selection],
  );

  const onSelectionAction = useCallback(
    (type: SelectionAction) => {
      const current = selection;
      if (!current) return;
      const start = current.range.startContainer;
      const startElement = start instanceof Element ? start : start.parentElement;
      const pageElement = startElement?.closest<HTMLElement>('[data-page-number]') ?? null;
      const page = Number(pageElement?.dataset.pageNumber) || 1;
      const box = pageElement?.querySelector<HTMLElement>('[data-page-box]') ?? pageElement;
      if (!box) {
        console.error('Could not find page container');
        return;
      }
      // The words and the page box are measured together, now: the document may have scrolled
      // since the mouse was released.
      const words = current.range.getBoundingClientRect();
      if (!(words.width > 0 && words.height > 0)) {
        // The words are gone from the page (its text was laid out again): nothing to mark.
        clearSelection();
        return;
      }
      const rect = screenRectToPercent(words, box.getBoundingClientRect(), latest.current.viewer.rotation);
      if (rect) latest.current.onMark(type, page, rect);
    },
    [selection, clearSelection],
  );

  const dismissSelection = useCallback(() => {
    window.getSelection()?.removeAllRanges();
    clearSelection();
  }, [clearSelection]);

  useEffect(() => {
    if (!selection) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || isTyping(event.target, true)) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        dismissSelection();
        return;
      }
      const action = ACTION_KEYS[event.key.toLowerCase()];
      if (action) {
        event.preventDefault();
        onSelectionAction(action);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [selection, onSelectionAction, dismissSelection]);

  // The selection bar follows the document, not the window; a new layout invalidates it.
  useEffect(() => setSelection(null), [layout]);

  return { selection, selectionBar, onMouseUp, onColumnMouseDown, onSelectionAction, dismissSelection, release };
}
