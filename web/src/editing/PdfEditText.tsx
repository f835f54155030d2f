import { useEffect, useState } from 'react';
import { Alert, Box, Button, CircularProgress, IconButton, Stack, Tooltip, Typography } from '@mui/material';
import ZoomInIcon from '@mui/icons-material/ZoomIn';
import ZoomOutIcon from '@mui/icons-material/ZoomOut';
import RestartAltIcon from '@mui/icons-material/RestartAlt';
import { downloadBlob } from '../bridge';
import { dragBox, renderScale } from '../privacy/redactBoxes';
import { clampPage, errorText } from './pageOps';
import { textItems } from './inlineText';
import { PageChooser, PageFrame, PageSurface, pointIn, useAreaWidth, usePageImage, type Point } from './PageSurfaceParts';
import { ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';
import { EditQueue, EditTextSuggestion, HowItWorks, QueuedBox, ReadingPanel } from './TextRegionParts';
import {
  applyButtonLabel,
  boxOnScreen,
  readable,
  readTextRegion,
  regionEditName,
  replaceTextRegions,
  selectionBox,
  zoomBy,
  zoomLabel,
  ZOOM_STEP,
  type QueuedEdit,
  type RegionReading,
  type Selection,
} from './textRegion';

/** The page picture is drawn at this scale and shown at the tool's scale. */
const IMAGE_SCALE = 2;

/** Whether the page has a text layer, looked up again with the file or the page. */
function useHasText(blob: string | undefined, page: number) {
  const [hasText, setHasText] = useState(false);
  useEffect(() => {
    if (!blob) return;
    let current = true;
    setHasText(false);
    textItems(blob, page).then(
      (found) => current && setHasText(found.items.some((item) => item.str.trim() !== '')),
      () => current && setHasText(false),
    );
    return () => {
      current = false;
    };
  }, [blob, page]);
  return hasText;
}

export function PdfEditText({ file, pageCount, currentPage, onEdited, onSwitchTool }: EditToolProps) {
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [zoom, setZoom] = useState(1);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [start, setStart] = useState<Point | null>(null);
  const [reading, setReading] = useState<RegionReading | null>(null);
  const [readingNow, setReadingNow] = useState(false);
  const [editText, setEditText] = useState('');
  const [font, setFont] = useState('Helvetica');
  const [fontSize, setFontSize] = useState(12);
  const [queue, setQueue] = useState<QueuedEdit[]>([]);
  const [dismissed, setDismissed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const { image, failed } = usePageImage(file?.blob, page, IMAGE_SCALE);
  const hasText = useHasText(file?.blob, page);
  const { area, width: areaWidth } = useAreaWidth(!!file);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const scale = image ? renderScale(areaWidth, image.width) * zoom : zoom;
  const clearTexts = () => {
    setSelection(null);
    setReading(null);
    setEditText('');
  };
  const changePage = (next: number) => {
    setPage(next);
    setZoom(1);
    clearTexts();
  };

  const read = async (region: Selection) => {
    setReadingNow(true);
    setError(null);
    try {
      const result = await readTextRegion(file, page, { x: region.x / scale, y: region.y / scale, width: region.width / scale, height: region.height / scale }, scale);
      setReading(result);
      setEditText(result.text);
      setFontSize(result.fontSize);
    } catch (reason) {
      console.error('Failed to read text:', reason);
      setError(errorText(reason, 'Failed to read text from selection'));
    } finally {
      setReadingNow(false);
    }
  };
  const finishSelecting = () => {
    if (!start) return;
    setStart(null);
    if (selection && readable(selection)) void read(selection);
  };

  const addEdit = () => {
    if (!selection || !image || editText.trim() === '') {
      setError('Please select an area and enter text');
      return;
    }
    const box = selectionBox(selection, scale, image.height);
    setQueue((q) => [
      ...q,
      { id: crypto.randomUUID(), page, pdfPageHeight: image.height, originalText: reading?.text ?? '', editedText: editText, fontSize, fontFamily: font, ...box },
    ]);
    clearTexts();
  };

  const apply = () =>
    runOnce(async () => {
      setError(null);
      try {
        const name = regionEditName(file.name);
        const result = await replaceTextRegions(file.blob, queue, name);
        for (const missing of result.fallbackFonts ?? []) console.warn(`Failed to load ${missing}, falling back to Helvetica`);
        downloadBlob(result.blob, name);
        await onEdited(result);
        setQueue([]);
      } catch (reason) {
        console.error('Failed to apply edits:', reason);
        setError(errorText(reason, 'Failed to apply text edits'));
      }
    });

  const here = queue.filter((edit) => edit.page === page);
  return (
    <Stack spacing={2}>
      {hasText && !dismissed && <EditTextSuggestion onTry={() => onSwitchTool('text-inline')} onClose={() => setDismissed(true)} />}
      <HowItWorks />
      <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
        <PageChooser id="text-region" page={page} pageCount={pageCount} onChange={changePage} />
        <Tooltip title="Zoom out">
          <IconButton aria-label="Zoom out" onClick={() => setZoom((z) => zoomBy(z, -ZOOM_STEP))}>
            <ZoomOutIcon />
          </IconButton>
        </Tooltip>
        <Typography variant="body2" data-testid="text-region-zoom">
          {zoomLabel(zoom)}
        </Typography>
        <Tooltip title="Zoom in">
          <IconButton aria-label="Zoom in" onClick={() => setZoom((z) => zoomBy(z, ZOOM_STEP))}>
            <ZoomInIcon />
          </IconButton>
        </Tooltip>
        <Tooltip title="Reset zoom">
          <IconButton aria-label="Reset zoom" onClick={() => setZoom(1)}>
            <RestartAltIcon />
          </IconButton>
        </Tooltip>
        {selection && (
          <Button size="small" onClick={clearTexts}>
            Clear Selection
          </Button>
        )}
      </Stack>

      <PageFrame areaRef={area} image={image} failed={failed} maxHeight={500}>
        {image && (
          <PageSurface
            image={image}
            page={page}
            width={image.width * scale}
            height={image.height * scale}
            cursor="crosshair"
            data-testid="text-region-page"
            onPointerDown={(event) => {
              if (event.button !== 0) return;
              const point = pointIn(event);
              clearTexts();
              setStart(point);
              setSelection({ ...point, width: 0, height: 0 });
            }}
            onPointerMove={(event) => start && setSelection(dragBox(start, pointIn(event)))}
            onPointerUp={finishSelecting}
            onPointerLeave={finishSelecting}
          >
            {here.map((edit) => (
              <QueuedBox key={edit.id} edit={edit} scale={scale} box={boxOnScreen(edit, scale, image.height)} onRemove={() => setQueue((q) => q.filter((e) => e.id !== edit.id))} />
            ))}
            {selection && (
              <Box
                data-testid="text-region-selection"
                sx={{ position: 'absolute', left: selection.x, top: selection.y, width: selection.width, height: selection.height, border: '2px dashed #667eea', bgcolor: 'rgba(102,126,234,0.1)', pointerEvents: 'none', display: 'flex', alignItems: 'center', justifyContent: 'center' }}
              >
                {readingNow && (
                  <Stack direction="row" spacing={0.5} alignItems="center" sx={{ bgcolor: 'background.paper', px: 0.5, borderRadius: 0.5 }}>
                    <CircularProgress size={12} />
                    <Typography variant="caption">Reading...</Typography>
                  </Stack>
                )}
              </Box>
            )}
            {!selection && here.length === 0 && (
              <Typography variant="caption" sx={{ position: 'absolute', top: 8, left: 8, bgcolor: 'rgba(255,255,255,0.85)', px: 0.5, pointerEvents: 'none' }}>
                Click and drag to select text area
              </Typography>
            )}
          </PageSurface>
        )}
      </PageFrame>

      {reading && (
        <ReadingPanel reading={reading} editText={editText} font={font} fontSize={fontSize} onEditText={setEditText} onFont={setFont} onFontSize={setFontSize} onAdd={addEdit} />
      )}
      <EditQueue
        queue={queue}
        busy={busy}
        onRemove={(id) => setQueue((q) => q.filter((e) => e.id !== id))}
        onClear={() => setQueue([])}
        onApply={() => void apply()}
        applyLabel={applyButtonLabel(queue.length)}
      />
      <ToolMessages error={error ?? (failed ? 'Failed to render PDF page' : null)} onCloseError={() => setError(null)} />
    </Stack>
  );
}
