import { useCallback, useEffect, useRef } from 'react';
import { Box } from '@mui/material';
import type { AnnotationType } from '../annotations/api';
import type { PercentRect } from '../annotations/geometry';
import type { PageInfo } from './documentTypes';
import { NoteEditorDialogs, useNoteEditor } from './NoteEditor';
import { PageColumn } from './PageColumn';
import { COLUMN_MARGIN } from './pageGeometry';
import { DownloadFilledButton } from './FormFieldLayer';
import { printDocument } from './print';
import { SelectionBar, type SelectionAction } from './SelectionBar';
import { useAnnotationOverlay } from './useAnnotationOverlay';
import { useAreaDrag } from './useAreaDrag';
import { useFormFields } from './useFormFields';
import type { DocumentSearch } from './useDocumentSearch';
import { useSearchHighlights } from './useSearchHighlights';
import { COLUMN_TOP, useColumnLayout } from './useColumnLayout';
import { useTextRuns } from './useTextRuns';
import { useTextSelection } from './useTextSelection';
import type { ViewerOperations, ViewerState } from './viewerState';
import { ViewerToolbar } from './ViewerToolbar';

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
  /** Opens the find dialog. */
  onFind: () => void;
  /** The search whose hits are drawn on the pages. */
  search: Pick<DocumentSearch, 'results' | 'currentIndex'>;
  onReady: () => void;
  onSelectionChange: (text: string) => void;
  onExtractionRegion?: (region: ExtractionRegion) => void;
  onAnnotationsChanged?: () => void;
  /** The number of stored marks, after every load of the document's annotations. */
  onAnnotationCount?: (count: number) => void;
  notify: (message: string) => void;
}

/** The page column: every page of the document, drawn by the engine, with text and marks over it. */
export function PdfViewer(props: PdfViewerProps) {
  const { docId, pages, fileHash, canAnnotate, viewer, ops, notify } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const showTextLayer = !viewer.areaSelectMode && !viewer.extractionMode;
  const { columnWidth, layout, renderPages } = useColumnLayout(scroller, pages, viewer, ops);
  const runs = useTextRuns(docId, renderPages, showTextLayer);
  const hits = useSearchHighlights(docId, props.search.results, props.search.currentIndex, renderPages);
  const form = useFormFields(docId, notify);
  const overlay = useAnnotationOverlay(fileHash, canAnnotate, props.passphraseVersion, props.onAnnotationsChanged, props.onAnnotationCount);

  // ---- ready once the first page is drawn ---------------------------------------------------
  const reported = useRef(false);
  useEffect(() => {
    reported.current = false;
    if (pages.length === 0) {
      reported.current = true;
      latest.current.onReady();
    }
  }, [docId, pages.length]);
  const onImageSettled = useCallback(() => {
    if (reported.current) return;
    reported.current = true;
    latest.current.onReady();
  }, []);

  // ---- marks made from selected text, dragged areas and notes -------------------------------
  const notes = useNoteEditor({
    fileHash,
    onAdd: async (page, rect, text) => {
      selected.release();
      await overlay.addAndSave({ fileHash, page, type: 'note', rect, text }, 'Failed to save note:');
    },
    onStoredChange: overlay.reload,
  });

  const selected = useTextSelection({
    scroller,
    column,
    viewer,
    layout,
    onSelectionChange: props.onSelectionChange,
    onMark: (type: AnnotationType, page: number, rect: PercentRect) => {
      if (type === 'note') {
        notes.openAdd(page, rect);
        return;
      }
      const color = viewer.highlightColor;
      selected.release();
      void overlay.addAndSave({ fileHash, page, type, rect, color }, `Failed to save ${type}:`);
    },
  });

  const dragging = viewer.areaSelectMode || viewer.extractionMode;
  const area = useAreaDrag(viewer, (pageNumber, rect) => {
    if (viewer.extractionMode) {
      props.onExtractionRegion?.({ pageNumber, x: rect.x, y: rect.y, width: rect.w, height: rect.h });
      return;
    }
    const color = viewer.highlightColor;
    void overlay.addAndSave({ fileHash, page: pageNumber, type: 'area-highlight', rect, color }, 'Failed to save area highlight:');
  });

  const fromToolbar = (action: SelectionAction) => () => {
    if (selected.selection) selected.onSelectionAction(action);
    else notify('Select text in the document first');
  };

  const visibleCount = pages.length;
  const pageLabel = visibleCount > 0 ? `${Math.min(viewer.visiblePage, visibleCount)} / ${visibleCount}` : '';

  return (
    <Box sx={{ position: 'relative', flex: 1, minHeight: 0, minWidth: 0, display: 'flex' }}>
      <ViewerToolbar
        narrow={props.narrow}
        density={toolbarDensity(columnWidth + COLUMN_MARGIN)}
        railOpen={props.railOpen}
        onToggleRail={props.onToggleRail}
        onFind={props.onFind}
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
        onMouseUp={selected.onMouseUp}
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
          onMouseDown={selected.onColumnMouseDown}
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
          {columnWidth > 0 && (
            <PageColumn
              docId={docId}
              pages={pages}
              layout={layout}
              renderPages={renderPages}
              rotation={viewer.rotation}
              runs={runs}
              showTextLayer={showTextLayer}
              marksByPage={overlay.byPage}
              hitsByPage={hits}
              dragPreview={area.preview}
              onImageSettled={onImageSettled}
              onOpenNote={notes.openEdit}
              onDragStart={dragging ? area.onDragStart : undefined}
              formFields={form.fields}
              formValues={form.values}
              onFormChange={form.setValue}
            />
          )}
          {selected.selection && (
            <SelectionBar
              ref={selected.selectionBar}
              left={selected.selection.barLeft}
              top={selected.selection.barTop}
              onAction={selected.onSelectionAction}
              onDismiss={selected.dismissSelection}
            />
          )}
        </Box>
      </Box>
      {form.fields.length > 0 && <DownloadFilledButton busy={form.busy} onClick={() => void form.downloadFilled()} />}
      <NoteEditorDialogs editor={notes} />
    </Box>
  );
}

function toolbarDensity(viewerWidth: number): 'full' | 'compact' | 'tight' {
  if (viewerWidth >= 700) return 'full';
  return viewerWidth >= 540 ? 'compact' : 'tight';
}
