import { useCallback, useEffect, useReducer, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { Alert, Chip, Stack, ToggleButton, ToggleButtonGroup, Tooltip } from '@mui/material';
import BrushIcon from '@mui/icons-material/Brush';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import { downloadBlob } from '../bridge';
import { MarkList, NoteBox, NoteEditorDialog, NoteSwatches, PenChoices } from './AnnotateParts';
import {
  addAnnotations,
  annotationCountLabel,
  applyAnnotationsLabel,
  EMPTY_MARKS,
  keepInside,
  markHistory,
  NOTE_HEIGHT,
  NOTE_WIDTH,
  type NoteColor,
  type ScreenPath,
} from './annotateState';
import { baseName, clampPage, errorText } from './pageOps';
import { HistoryButtons, PageChooser, PageFrame, PageSurface, pointIn, useAreaWidth, useHistoryKeys, usePageImage } from './PageSurfaceParts';
import { BusyButton, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';
import { renderScale } from '../privacy/redactBoxes';

type Mode = 'sticky' | 'draw' | null;

export function PdfEditAnnotations({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [mode, setMode] = useState<Mode>(null);
  const [noteColor, setNoteColor] = useState<NoteColor>('yellow');
  const [penColor, setPenColor] = useState('#000000');
  const [thickness, setThickness] = useState(3);
  const [history, dispatch] = useReducer(markHistory, EMPTY_MARKS);
  const [editing, setEditing] = useState<string | null>(null);
  const [drawing, setDrawing] = useState<ScreenPath | null>(null);
  const drag = useRef<{ id: string; dx: number; dy: number; moved: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const { area, width: areaWidth } = useAreaWidth(file);
  const { image, failed } = usePageImage(file?.blob, page);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);
  useHistoryKeys(useCallback((key) => dispatch({ type: key }), []));

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const scale = image ? renderScale(areaWidth, image.width) : 1;
  const pageWidth = image ? image.width * scale : 0;
  const pageHeight = image ? image.height * scale : 0;
  const count = history.notes.length + history.paths.length;
  const editedNote = history.notes.find((n) => n.id === editing) ?? null;

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || mode !== 'draw') return;
    const now = Date.now();
    setDrawing({ id: `path-${now}`, page, points: [pointIn(event)], color: penColor, thickness, scale });
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    const point = pointIn(event);
    const held = drag.current;
    if (held) {
      const note = history.notes.find((n) => n.id === held.id);
      if (!note) return;
      const k = scale / note.scale;
      const to = keepInside(point.x - held.dx, point.y - held.dy, { width: note.width * k, height: note.height * k }, pageWidth, pageHeight);
      held.moved = true;
      dispatch({ type: 'move', id: held.id, x: to.x / k, y: to.y / k });
      return;
    }
    if (drawing) setDrawing({ ...drawing, points: [...drawing.points, point] });
  };
  const endPointer = () => {
    if (drawing) dispatch({ type: 'addPath', path: drawing });
    setDrawing(null);
    if (drag.current) setTimeout(() => (drag.current = null));
  };
  const onClick = (event: ReactMouseEvent<HTMLElement>) => {
    if (mode !== 'sticky' || drag.current?.moved) return;
    const id = `sticky-${Date.now()}`;
    dispatch({
      type: 'addNote',
      note: { id, page, ...pointIn(event), width: NOTE_WIDTH, height: NOTE_HEIGHT, text: '', color: noteColor, scale },
    });
    setEditing(id);
  };

  const apply = () =>
    runOnce(async () => {
      setError(null);
      if (count === 0 || !image) {
        setError('Please add at least one annotation');
        return;
      }
      try {
        const name = `${baseName(file.name)}_annotated.pdf`;
        const result = await addAnnotations(file.blob, history, name);
        downloadBlob(result.blob, name);
        await onEdited(result);
        dispatch({ type: 'applied' });
      } catch (reason) {
        console.error('Failed to apply annotations:', reason);
        setError(errorText(reason, 'Failed to apply annotations'));
      }
    });

  return (
    <Stack spacing={2}>
      <Alert severity="info">Select a tool below, then click/draw on the page to add annotations.</Alert>
      <Stack direction="row" spacing={1.5} alignItems="center" flexWrap="wrap" useFlexGap>
        <PageChooser id="annotate" page={page} pageCount={pageCount} onChange={setPage} />
        <ToggleButtonGroup exclusive size="small" value={mode} onChange={(_, next: Mode) => setMode(next)}>
          <ToggleButton value="sticky" aria-label="Add Sticky Note">
            <Tooltip title="Add Sticky Note">
              <Stack direction="row" spacing={0.5} alignItems="center">
                <StickyNote2Icon fontSize="small" />
                <span>Sticky</span>
              </Stack>
            </Tooltip>
          </ToggleButton>
          <ToggleButton value="draw" aria-label="Freehand Draw">
            <Tooltip title="Freehand Draw">
              <Stack direction="row" spacing={0.5} alignItems="center">
                <BrushIcon fontSize="small" />
                <span>Draw</span>
              </Stack>
            </Tooltip>
          </ToggleButton>
        </ToggleButtonGroup>
        <Chip label={annotationCountLabel(count)} color={count > 0 ? 'primary' : 'default'} size="small" />
        <HistoryButtons canUndo={history.undo.length > 0} canRedo={history.redo.length > 0} canClear={count > 0} onAction={(type) => dispatch({ type })} />
      </Stack>
      {mode === 'sticky' && <NoteSwatches value={noteColor} onChange={setNoteColor} />}
      {mode === 'draw' && <PenChoices color={penColor} thickness={thickness} onColor={setPenColor} onThickness={setThickness} />}

      <PageFrame areaRef={area} image={image} failed={failed}>
        {image && (
          <PageSurface
            image={image}
            page={page}
            width={pageWidth}
            height={pageHeight}
            cursor={mode ? 'crosshair' : 'default'}
            data-testid="annotate-page"
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={endPointer}
            onPointerLeave={endPointer}
            onClick={onClick}
          >
            <svg width={pageWidth} height={pageHeight} style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none' }}>
              {[...history.paths.filter((p) => p.page === page), ...(drawing ? [drawing] : [])].map((p) => {
                const k = scale / p.scale;
                return (
                  <polyline
                    key={p.id}
                    points={p.points.map((pt) => `${pt.x * k},${pt.y * k}`).join(' ')}
                    fill="none"
                    stroke={p.color}
                    strokeWidth={p.thickness * k}
                    strokeLinecap="round"
                    strokeLinejoin="round"
                  />
                );
              })}
            </svg>
            {history.notes
              .filter((n) => n.page === page)
              .map((note) => (
                <NoteBox
                  key={note.id}
                  note={note}
                  k={scale / note.scale}
                  onPointerDown={(event) => {
                    event.stopPropagation();
                    const grab = pointIn(event);
                    drag.current = { id: note.id, dx: grab.x, dy: grab.y, moved: false };
                  }}
                  onEdit={() => setEditing(note.id)}
                  onDelete={() => dispatch({ type: 'remove', id: note.id })}
                />
              ))}
          </PageSurface>
        )}
      </PageFrame>

      <MarkList history={history} onDelete={(id) => dispatch({ type: 'remove', id })} />

      <BusyButton fullWidth disabled={busy} onClick={() => void apply()} busy={busy} busyLabel="Applying Annotations..." sx={{ fontWeight: 700, py: 1.25 }}>
        {applyAnnotationsLabel(count)}
      </BusyButton>
      <ToolMessages error={error ?? (failed ? 'Failed to render PDF page' : null)} onCloseError={() => setError(null)} />
      <NoteEditorDialog
        note={editedNote}
        onSave={(text) => {
          if (editedNote) dispatch({ type: 'setText', id: editedNote.id, text });
          setEditing(null);
        }}
        onCancel={(typed) => {
          if (editedNote) dispatch({ type: 'cancelled', id: editedNote.id, typed });
          setEditing(null);
        }}
      />
    </Stack>
  );
}
