import { useCallback, useEffect, useReducer, useState } from 'react';
import { Alert, Box, Chip, IconButton, List, ListItem, ListItemText, Stack } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { downloadBlob } from '../bridge';
import { baseName, clampPage, errorText } from '../editing/pageOps';
import { HistoryButtons, PageChooser, PageFrame, PageSurface, pointIn, useAreaWidth, useHistoryKeys, usePageImage, type Point } from '../editing/PageSurfaceParts';
import { ToolMessages, useSingleRun } from '../editing/ToolParts';
import type { EditToolProps } from '../editing/toolProps';
import { addRedactions } from './api';
import { MetadataChoice, RedactButton } from './RedactionParts';
import {
  applyLabel,
  boxHistory,
  dragBox,
  EMPTY_HISTORY,
  redactionCountLabel,
  renderScale,
  shownRegion,
  type RedactBox,
} from './redactBoxes';

export function PdfEditRedact({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [history, dispatch] = useReducer(boxHistory, EMPTY_HISTORY);
  const [start, setStart] = useState<Point | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removeMetadata, setRemoveMetadata] = useState(false);
  const [busy, runOnce] = useSingleRun();
  const { area, width: areaWidth } = useAreaWidth(file);
  const { image, failed } = usePageImage(file?.blob, page);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);
  useHistoryKeys(useCallback((key) => dispatch({ type: key }), []));

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const scale = image ? renderScale(areaWidth, image.width) : 1;
  const count = history.boxes.length;
  const here = history.boxes.filter((box) => box.page === page);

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
        <PageChooser id="redact" page={page} pageCount={pageCount} onChange={setPage} />
        <Chip label={redactionCountLabel(count)} color={count > 0 ? 'primary' : 'default'} size="small" />
        <HistoryButtons canUndo={history.undo.length > 0} canRedo={history.redo.length > 0} canClear={count > 0} onAction={(type) => dispatch({ type })} />
      </Stack>

      <PageFrame areaRef={area} image={image} failed={failed}>
        {image && (
          <PageSurface
            image={image}
            page={page}
            width={image.width * scale}
            height={image.height * scale}
            cursor="crosshair"
            data-testid="redact-page"
            onPointerDown={(event) => {
              if (event.button !== 0) return;
              const point = pointIn(event);
              setStart(point);
              setPointer(point);
            }}
            onPointerMove={(event) => start && setPointer(pointIn(event))}
            onPointerUp={finishDrawing}
            onPointerLeave={finishDrawing}
          >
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
          </PageSurface>
        )}
      </PageFrame>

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
