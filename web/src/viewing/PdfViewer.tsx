import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { Alert, Box, Snackbar } from '@mui/material';
import { deleteAnnotation, updateAnnotation, type AnnotationType } from '../annotations/api';
import { dragRect, isDragLargeEnough, screenRectToPercent, type PercentRect } from '../annotations/geometry';
import { DeleteNoteDialog, NoteDialog } from '../annotations/NoteDialogs';
import { localItemId, type OverlayItem } from '../annotations/overlay';
import type { PageInfo } from './documentTypes';
import {
  COLUMN_MARGIN,
  columnLayout,
  mountedRange,
  pagesToRender,
  renderScale,
  renderUrl,
  visibleRange,
  type ColumnLayout,
} from './pageGeometry';
import { PageView, type DragPreview } from './PageView';
import { printDocument } from './print';
import { SelectionBar, type SelectionAction } from './SelectionBar';
import { useAnnotationOverlay } from './useAnnotationOverlay';
import { useTextRuns } from './useTextRuns';
import type { ViewerOperations, ViewerState } from './viewerState';
import { ViewerToolbar } from './ViewerToolbar';

/** Space above the first page inside the scroll container, clear of the floating toolbar. */
const COLUMN_TOP = 72;
/** After a requested scroll, pages passing by do not count as seen for this long. */
const NAVIGATION_QUIET_MS = 500;
/** A page counts as the visible one once it fills more than this share of the view (or of itself). */
const VISIBLE_SHARE = 0.3;

export interface ExtractionRegion {
  pageNumber: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PdfViewerProps {
  docId: string;
  pages: readonly PageInfo[];
  fileHash: string;
  /** Annotations can be listed and saved: the document has an identity and a passphrase is active. */
  canAnnotate: boolean;
  passphraseVersion: number;
  viewer: ViewerState;
  ops: ViewerOperations;
  narrow: boolean;
  railOpen: boolean;
  onToggleRail: () => void;
  onReady: () => void;
  onSelectionChange: (text: string) => void;
  onExtractionRegion?: (region: ExtractionRegion) => void;
  onAnnotationsChanged?: () => void;
  /** The number of stored marks, after every load of the document's annotations. */
  onAnnotationCount?: (count: number) => void;
  notify: (message: string) => void;
}

interface TextSelection {
  text: string;
  /** The selected words; where they are on screen is read from it when an action runs. */
  range: Range;
  /** Where the selection bar goes, relative to the page column. */
  barLeft: number;
  barTop: number;
}

interface DragState {
  pageNumber: number;
  box: HTMLElement;
  start: { x: number; y: number };
  end: { x: number; y: number };
}

type NoteDialogState = { mode: 'add'; page: number; rect: PercentRect } | { mode: 'edit'; item: OverlayItem } | null;

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

function isTyping(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.closest !== 'function') return false;
  return !!element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="dialog"]');
}

/** The page column: every page of the document, drawn by the engine, with text and marks over it. */
export function PdfViewer(props: PdfViewerProps) {
  const { docId, pages, fileHash, canAnnotate, viewer, ops, notify } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const selectionBar = useRef<HTMLDivElement>(null);
  const [columnWidth, setColumnWidth] = useState(0);
  const [renderPages, setRenderPages] = useState<number[]>([]);
  const [selection, setSelection] = useState<TextSelection | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [noteDialog, setNoteDialog] = useState<NoteDialogState>(null);
  const [deleteTarget, setDeleteTarget] = useState<OverlayItem | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const devicePixelRatio = typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1;

  const showTextLayer = !viewer.areaSelectMode && !viewer.extractionMode;
  const layout = useMemo(() => columnLayout(pages, columnWidth, viewer.scale, viewer.rotation), [pages, columnWidth, viewer.scale, viewer.rotation]);
  const runs = useTextRuns(docId, renderPages, showTextLayer);
  const overlay = useAnnotationOverlay(
    fileHash,
    canAnnotate,
    props.passphraseVersion,
    props.onAnnotationsChanged,
    props.onAnnotationCount,
  );

  const latest = useRef({ layout, viewer, ops, props });
  latest.current = { layout, viewer, ops, props };
  const columnWidthRef = useRef(columnWidth);
  columnWidthRef.current = columnWidth;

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
  }, []);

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
    const next = current.boxes.length && columnWidthRef.current > 0 ? pagesToRender(range, current.boxes.length) : [];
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
  }, []);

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
  }, [update]);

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
  }, [layout, columnWidth, update]);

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
  }, [viewer.navigation, viewer.currentPage, layout, update]);

  // ---- ready once the first page is drawn ---------------------------------------------------
  const reported = useRef(false);
  useEffect(() => {
    reported.current = false;
    if (pages.length === 0) {
      reported.current = true;
      latest.current.props.onReady();
    }
  }, [docId, pages.length]);
  const onImageSettled = useCallback(() => {
    if (reported.current) return;
    reported.current = true;
    latest.current.props.onReady();
  }, []);

  // ---- text selection -----------------------------------------------------------------------
  const clearSelection = useCallback((report = true) => {
    setSelection(null);
    if (report) latest.current.props.onSelectionChange('');
  }, []);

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
    latest.current.props.onSelectionChange(text);
    window.setTimeout(() => selectionBar.current?.querySelector<HTMLButtonElement>('button')?.focus({ preventScroll: true }), 100);
  }, []);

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
  }, [selection, clearSelection]);

  // Pressing in the pages starts a new selection: the old bar goes away.
  const onColumnMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      if (selection && !selectionBar.current?.contains(event.target as Node)) setSelection(null);
    },
    [selection],
  );

  const createFromSelection = useCallback(
    (type: AnnotationType) => {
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
      const boxRect = box.getBoundingClientRect();
      const rect = screenRectToPercent(words, boxRect, latest.current.viewer.rotation);
      if (!rect) return;
      if (type === 'note') {
        setNoteDialog({ mode: 'add', page, rect });
        return;
      }
      const color = latest.current.viewer.highlightColor;
      const item: OverlayItem = { id: localItemId(type), pageIndex: page - 1, left: rect.x, top: rect.y, width: rect.w, height: rect.h, type, color };
      clearSelection(false);
      window.getSelection()?.removeAllRanges();
      void overlay.addAndSave(item, { fileHash, page, type, rect, color }, `Failed to save ${type}:`);
    },
    [selection, fileHash, overlay, clearSelection],
  );

  const onSelectionAction = useCallback(
    (action: SelectionAction) => createFromSelection(action),
    [createFromSelection],
  );

  const dismissSelection = useCallback(() => {
    window.getSelection()?.removeAllRanges();
    clearSelection();
  }, [clearSelection]);

  useEffect(() => {
    if (!selection) return;
    const keys: Record<string, SelectionAction> = { h: 'highlight', n: 'note', u: 'underline', s: 'strikethrough' };
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || isTyping(event.target)) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        dismissSelection();
        return;
      }
      const action = keys[event.key.toLowerCase()];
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

  const fromToolbar = (action: SelectionAction) => () => {
    if (selection) onSelectionAction(action);
    else notify('Select text in the document first');
  };

  // ---- area highlights and extraction regions -----------------------------------------------
  const dragging = viewer.areaSelectMode || viewer.extractionMode;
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
      if (!percent) return;
      const { viewer: state, props: current } = latest.current;
      if (state.extractionMode) {
        current.onExtractionRegion?.({ pageNumber: drag.pageNumber, x: percent.x, y: percent.y, width: percent.w, height: percent.h });
        return;
      }
      const color = state.highlightColor;
      const item: OverlayItem = {
        id: localItemId('area-highlight'),
        pageIndex: drag.pageNumber - 1,
        left: percent.x,
        top: percent.y,
        width: percent.w,
        height: percent.h,
        type: 'area-highlight',
        color,
      };
      void overlay.addAndSave(
        item,
        { fileHash: current.fileHash, page: drag.pageNumber, type: 'area-highlight', rect: percent, color },
        'Failed to save area highlight:',
      );
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [drag, overlay]);

  // ---- notes --------------------------------------------------------------------------------
  const openNote = useCallback((item: OverlayItem) => {
    if (item.dbId !== undefined) setNoteDialog({ mode: 'edit', item });
  }, []);

  const saveNote = async (text: string) => {
    const dialog = noteDialog;
    if (!dialog) return;
    if (dialog.mode === 'add') {
      setNoteDialog(null);
      clearSelection(false);
      window.getSelection()?.removeAllRanges();
      const { page, rect } = dialog;
      const item: OverlayItem = { id: localItemId('note'), pageIndex: page - 1, left: rect.x, top: rect.y, width: rect.w, height: rect.h, type: 'note', text };
      await overlay.addAndSave(item, { fileHash, page, type: 'note', rect, text }, 'Failed to save note:');
      return;
    }
    const { item } = dialog;
    if (item.dbId === undefined) return;
    await updateAnnotation(item.dbId, {
      fileHash,
      page: item.pageIndex + 1,
      type: 'note',
      rect: { x: item.left, y: item.top, w: item.width, h: item.height },
      text,
    });
    setNoteDialog(null);
    overlay.reload();
  };

  const confirmDelete = async () => {
    const target = deleteTarget;
    if (!target || target.dbId === undefined) return;
    setDeleting(true);
    try {
      await deleteAnnotation(target.dbId);
      setDeleteTarget(null);
      setNoteDialog(null);
      overlay.reload();
    } catch (error) {
      console.error('Failed to delete annotation:', error);
      setDeleteError('Failed to delete annotation. Please try again.');
    } finally {
      setDeleting(false);
    }
  };

  // ---- rendering ----------------------------------------------------------------------------
  const renderSet = useMemo(() => new Set(renderPages), [renderPages]);
  const mounted = mountedRange(renderPages, pages.length);
  // The spacer above keeps the column as wide as its widest page, so scrolling never shifts it.
  const columnContentWidth = useMemo(() => layout.boxes.reduce((widest, box) => Math.max(widest, box.width), 0), [layout]);
  const visibleCount = pages.length;
  const pageLabel = visibleCount > 0 ? `${Math.min(viewer.visiblePage, visibleCount)} / ${visibleCount}` : '';

  return (
    <Box sx={{ position: 'relative', flex: 1, minHeight: 0, minWidth: 0, display: 'flex' }}>
      <ViewerToolbar
        narrow={props.narrow}
        density={toolbarDensity(columnWidth + COLUMN_MARGIN)}
        railOpen={props.railOpen}
        onToggleRail={props.onToggleRail}
        onHighlight={fromToolbar('highlight')}
        onNote={fromToolbar('note')}
        onUnderline={fromToolbar('underline')}
        onStrikethrough={fromToolbar('strikethrough')}
        areaSelectMode={viewer.areaSelectMode}
        onToggleAreaMode={() => {
          ops.setAreaSelectMode(!viewer.areaSelectMode);
          if (!viewer.areaSelectMode) ops.setExtractionMode(false);
        }}
        highlightColor={viewer.highlightColor}
        onHighlightColor={ops.setHighlightColor}
        onZoomIn={ops.zoomIn}
        onZoomOut={ops.zoomOut}
        onFitWidth={ops.fitWidth}
        onRotateLeft={ops.rotateLeft}
        onRotateRight={ops.rotateRight}
        onPrint={() => void printDocument(docId, pages.length)}
        scale={viewer.scale}
        pageLabel={pageLabel}
      />
      <Box
        ref={scroller}
        role="region"
        aria-label="PDF document viewer"
        tabIndex={0}
        onMouseUp={onMouseUp}
        sx={{
          flex: 1,
          minWidth: 0,
          overflow: 'auto',
          // A scrollbar appearing must not change the column width (and draw every page again).
          scrollbarGutter: 'stable',
          outline: 'none',
          bgcolor: (theme) => (theme.palette.mode === 'dark' ? '#0b0b0c' : '#E9EDF2'),
          cursor: dragging ? 'crosshair' : undefined,
          userSelect: dragging ? 'none' : undefined,
        }}
      >
        <Box
          ref={column}
          onMouseDown={onColumnMouseDown}
          sx={{
            position: 'relative',
            minWidth: '100%',
            width: 'max-content',
            pt: `${COLUMN_TOP}px`,
            px: `${COLUMN_MARGIN / 2}px`,
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
            '& .kelvra-page-box': {
              boxShadow: (theme) => (theme.palette.mode === 'dark' ? '0 2px 12px rgba(0, 0, 0, 0.6)' : 'var(--shadow-md)'),
              borderRadius: '2px',
            },
          }}
        >
          {columnWidth > 0 && mounted && (
            <div aria-hidden="true" style={{ height: layout.tops[mounted[0]] ?? 0, width: columnContentWidth, flex: 'none' }} />
          )}
          {columnWidth > 0 &&
            mounted &&
            pages.slice(mounted[0], mounted[1] + 1).map((page, offset) => {
              const index = mounted[0] + offset;
              const pageNumber = index + 1;
              const box = layout.boxes[index];
              if (!box) return null;
              const inWindow = renderSet.has(pageNumber);
              return (
                <PageView
                  key={pageNumber}
                  pageNumber={pageNumber}
                  page={page}
                  box={box}
                  rotation={viewer.rotation}
                  imageSrc={inWindow ? renderUrl(docId, pageNumber, renderScale(box.pixelsPerPoint, devicePixelRatio)) : null}
                  runs={inWindow ? (runs.get(pageNumber) ?? null) : null}
                  showTextLayer={showTextLayer}
                  items={overlay.byPage.get(index) ?? EMPTY_ITEMS}
                  drag={drag && drag.pageNumber === pageNumber ? dragPreview(drag, viewer) : null}
                  onImageSettled={onImageSettled}
                  onOpenNote={openNote}
                  onDragStart={dragging ? onDragStart : undefined}
                />
              );
            })}
          {columnWidth > 0 && mounted && (
            <div aria-hidden="true" style={{ height: Math.max(0, layout.height - (layout.tops[mounted[1] + 1] ?? layout.height)), flex: 'none' }} />
          )}
          {selection && (
            <SelectionBar ref={selectionBar} left={selection.barLeft} top={selection.barTop} onAction={onSelectionAction} onDismiss={dismissSelection} />
          )}
        </Box>
      </Box>
      <NoteDialog
        open={noteDialog !== null}
        mode={noteDialog?.mode ?? 'add'}
        initialText={noteDialog?.mode === 'edit' ? (noteDialog.item.text ?? '') : ''}
        onSave={saveNote}
        onDelete={noteDialog?.mode === 'edit' ? () => setDeleteTarget(noteDialog.item) : undefined}
        onClose={() => setNoteDialog(null)}
      />
      <DeleteNoteDialog
        open={deleteTarget !== null}
        text={deleteTarget?.text ?? ''}
        busy={deleting}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteTarget(null)}
      />
      <Snackbar open={deleteError !== null} autoHideDuration={6000} onClose={() => setDeleteError(null)} anchorOrigin={{ vertical: 'top', horizontal: 'center' }}>
        <Alert severity="error" onClose={() => setDeleteError(null)} variant="filled">
          {deleteError}
        </Alert>
      </Snackbar>
    </Box>
  );
}

const EMPTY_ITEMS: readonly OverlayItem[] = [];

function toolbarDensity(viewerWidth: number): 'full' | 'compact' | 'tight' {
  if (viewerWidth >= 700) return 'full';
  return viewerWidth >= 540 ? 'compact' : 'tight';
}

function dragPreview(drag: DragState, viewer: ViewerState): DragPreview {
  return { rect: dragRect(drag.start, drag.end), kind: viewer.extractionMode ? 'extraction' : 'area', color: viewer.highlightColor };
}
