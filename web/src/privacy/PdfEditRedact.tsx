import { useCallback, useEffect, useReducer, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  Alert,
  Box,
  Button,
  Chip,
  CircularProgress,
  FormControl,
  IconButton,
  InputLabel,
  List,
  ListItem,
  ListItemText,
  MenuItem,
  Select,
  Stack,
  Tooltip,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import RedoIcon from '@mui/icons-material/Redo';
import UndoIcon from '@mui/icons-material/Undo';
import { downloadBlob } from '../bridge';
import { blobUrl } from '../editing/api';
import { baseName, clampPage, errorText } from '../editing/pageOps';
import { ToolMessages, useSingleRun } from '../editing/ToolParts';
import type { EditToolProps } from '../editing/toolProps';
import { addRedactions, pageImage, type PageImage } from './api';
import { MetadataChoice, RedactButton } from './RedactionParts';
import {
  applyLabel,
  boxHistory,
  dragBox,
  EMPTY_HISTORY,
  historyKey,
  redactionCountLabel,
  renderScale,
  shownRegion,
  type RedactBox,
} from './redactBoxes';

/** The page is drawn at 1.5 × 72 dpi and shown at the scale that fits the page area. */
const IMAGE_SCALE = 1.5;

type Point = { x: number; y: number };

/** The page picture of the working copy, reloaded when the copy or the page changes (the placing tools share it). */
export function usePageImage(blob: string | undefined, page: number) {
  const [image, setImage] = useState<PageImage | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!blob) return;
    let current = true;
    setImage(null);
    setFailed(false);
    pageImage(blob, page, IMAGE_SCALE).then(
      (next) => current && setImage(next),
      (reason: unknown) => {
        console.error('[PdfEditRedact] page render failed:', reason);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [blob, page]);
  return { image, failed };
}

export function useHistoryKeys(onKey: (key: 'undo' | 'redo') => void) {
  useEffect(() => {
    const handler = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      // Text fields keep their own undo.
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
      const key = historyKey(event);
      if (!key) return;
      event.preventDefault();
      onKey(key);
    };
    window.addEventListener('keydown', handler);
    return () => window.removeEventListener('keydown', handler);
  }, [onKey]);
}

export function PdfEditRedact({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [history, dispatch] = useReducer(boxHistory, EMPTY_HISTORY);
  const [start, setStart] = useState<Point | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removeMetadata, setRemoveMetadata] = useState(false);
  const [busy, runOnce] = useSingleRun();
  const [areaWidth, setAreaWidth] = useState(0);
  const area = useRef<HTMLDivElement | null>(null);
  const { image, failed } = usePageImage(file?.blob, page);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);
  useEffect(() => {
    const node = area.current;
    if (!node) return;
    const measure = () => setAreaWidth(node.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [file]);
  useHistoryKeys(useCallback((key) => dispatch({ type: key }), []));

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const scale = image ? renderScale(areaWidth, image.width) : 1;
  const count = history.boxes.length;
  const here = history.boxes.filter((box) => box.page === page);

  const at = (event: ReactPointerEvent<HTMLElement>): Point => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };
  const finishDrawing = () => {
    if (start && pointer) {
      const box: RedactBox = { id: `redact-${Date.now()}`, page, scale, ...dragBox(start, pointer) };
      dispatch({ type: 'add', box });
    }
    setStart(null);
    setPointer(null);
  };

  const apply = () =>
    runOnce(async () => {
      setError(null);
      if (count === 0 || !image) {
        setError('Please add at least one redaction area');
        return;
      }
      try {
        const name = `${baseName(file.name)}_redacted.pdf`;
        const result = await addRedactions(file.blob, history.boxes.map(shownRegion), removeMetadata, name);
        downloadBlob(result.blob, name);
        await onEdited(result);
        dispatch({ type: 'clear' });
      } catch (reason) {
        console.error('Failed to apply redactions:', reason);
        setError(errorText(reason, 'Failed to apply redactions'));
      }
    });

  const drawing = start && pointer ? dragBox(start, pointer) : null;
  return (
    <Stack spacing={2}>
      <Alert severity="warning">
        <strong>Redaction permanently blacks out content.</strong> Draw rectangles over sensitive text to redact it.
      </Alert>
      <Stack direction="row" spacing={1.5} alignItems="center" flexWrap="wrap" useFlexGap>
        <FormControl size="small" sx={{ minWidth: 120 }}>
          <InputLabel id="redact-page-label">Page</InputLabel>
          <Select labelId="redact-page-label" label="Page" value={page} onChange={(event) => setPage(Number(event.target.value))}>
            {Array.from({ length: pageCount }, (_, i) => (
              <MenuItem key={i + 1} value={i + 1}>
                Page {i + 1}
              </MenuItem>
            ))}
          </Select>
        </FormControl>
        <Chip label={redactionCountLabel(count)} color={count > 0 ? 'primary' : 'default'} size="small" />
        <Tooltip title="Undo (Ctrl+Z)">
          <span>
            <IconButton aria-label="Undo" disabled={history.undo.length === 0} onClick={() => dispatch({ type: 'undo' })}>
              <UndoIcon />
            </IconButton>
          </span>
        </Tooltip>
        <Tooltip title="Redo (Ctrl+Y)">
          <span>
            <IconButton aria-label="Redo" disabled={history.redo.length === 0} onClick={() => dispatch({ type: 'redo' })}>
              <RedoIcon />
            </IconButton>
          </span>
        </Tooltip>
        {count > 0 && (
          <Button size="small" color="error" onClick={() => dispatch({ type: 'clear' })}>
            Clear All
          </Button>
        )}
      </Stack>

      <Box ref={area} sx={{ maxHeight: 400, overflow: 'auto', border: 1, borderColor: 'divider', borderRadius: 1, bgcolor: 'action.hover' }}>
        {!image && !failed && (
          <Box sx={{ display: 'flex', justifyContent: 'center', p: 4 }}>
            <CircularProgress size={28} aria-label="Rendering page" />
          </Box>
        )}
        {image && (
          <Box
            data-testid="redact-page"
            onPointerDown={(event) => {
              if (event.button !== 0) return;
              const point = at(event);
              setStart(point);
              setPointer(point);
            }}
            onPointerMove={(event) => start && setPointer(at(event))}
            onPointerUp={finishDrawing}
            onPointerLeave={finishDrawing}
            sx={{ position: 'relative', width: image.width * scale, height: image.height * scale, cursor: 'crosshair', touchAction: 'none', userSelect: 'none' }}
          >
            <Box
              component="img"
              src={blobUrl(image.blob)}
              alt={`Page ${page}`}
              draggable={false}
              sx={{ display: 'block', width: '100%', height: '100%', pointerEvents: 'none' }}
            />
            {here.map((box) => {
              const k = scale / box.scale;
              return (
                <Box
                  key={box.id}
                  data-testid="redact-box"
                  sx={{
                    position: 'absolute',
                    left: box.x * k,
                    top: box.y * k,
                    width: box.width * k,
                    height: box.height * k,
                    bgcolor: 'rgba(0,0,0,0.8)',
                    border: '1px solid #333',
                    display: 'flex',
                    alignItems: 'center',
                    justifyContent: 'center',
                  }}
                >
                  <IconButton
                    size="small"
                    aria-label="Delete redaction"
                    onPointerDown={(event) => event.stopPropagation()}
                    onClick={() => dispatch({ type: 'remove', id: box.id })}
                    sx={{ color: '#fff', p: 0.25 }}
                  >
                    <CloseIcon fontSize="small" />
                  </IconButton>
                </Box>
              );
            })}
            {drawing && (
              <Box
                sx={{
                  position: 'absolute',
                  left: drawing.x,
                  top: drawing.y,
                  width: drawing.width,
                  height: drawing.height,
                  bgcolor: 'rgba(0,0,0,0.7)',
                  border: '2px dashed #ff0000',
                  pointerEvents: 'none',
                }}
              />
            )}
          </Box>
        )}
      </Box>

      {count > 0 && (
        <List dense aria-label="Redactions" sx={{ maxHeight: 150, overflow: 'auto', border: 1, borderColor: 'divider', borderRadius: 1 }}>
          {history.boxes.map((box, index) => (
            <ListItem
              key={box.id}
              secondaryAction={
                <IconButton edge="end" size="small" aria-label={`Delete redaction ${index + 1}`} onClick={() => dispatch({ type: 'remove', id: box.id })}>
                  <CloseIcon fontSize="small" />
                </IconButton>
              }
            >
              <ListItemText primary={`Redaction ${index + 1}`} secondary={`Page ${box.page} • ${Math.round(box.width)}x${Math.round(box.height)}px`} />
            </ListItem>
          ))}
        </List>
      )}

      <MetadataChoice checked={removeMetadata} onChange={setRemoveMetadata} />
      <RedactButton disabled={count === 0 || busy} busy={busy} onClick={() => void apply()}>
        {applyLabel(count)}
      </RedactButton>
      <ToolMessages error={error ?? (failed ? 'Failed to render PDF page' : null)} onCloseError={() => setError(null)} />
    </Stack>
  );
}
