import { useEffect, useState } from 'react';
import { Alert, Box, Button, CircularProgress, IconButton, Stack, Tooltip, Typography } from '@mui/material';
import { alpha } from '@mui/material/styles';
import ArrowBackIcon from '@mui/icons-material/ArrowBack';
import ArrowForwardIcon from '@mui/icons-material/ArrowForward';
import RestartAltIcon from '@mui/icons-material/RestartAlt';
import { downloadBlob } from '../bridge';
import { blobUrl, editor } from './api';
import { baseName, errorText, initialOrder, moveEntry, orderChanged, orderInfoLine, swapWithNeighbour, type ReorderEntry } from './pageOps';
import { ACCENT, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

/** Thumbnails are made for the first pages only; the rest show their number. */
const THUMBNAIL_PAGES = 20;
const THUMBNAIL_SCALE = 0.2;
const THUMBNAIL_QUALITY = 0.7;

export function PdfEditReorder({ file, pageCount, onEdited }: EditToolProps) {
  const [list, setList] = useState<ReorderEntry[]>(() => initialOrder(pageCount));
  const [thumbnails, setThumbnails] = useState<ReadonlyMap<number, string>>(new Map());
  const [makingThumbnails, setMakingThumbnails] = useState(false);
  const [dragging, setDragging] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();

  // A new working copy (after an apply it is the reordered document) starts a new list.
  const blob = file?.blob ?? null;
  useEffect(() => {
    setList(initialOrder(pageCount));
    setThumbnails(new Map());
    if (!blob) return;
    let live = true;
    setMakingThumbnails(true);
    void (async () => {
      for (let page = 1; page <= Math.min(pageCount, THUMBNAIL_PAGES) && live; page += 1) {
        try {
          const id = await editor.thumbnail(blob, page, THUMBNAIL_SCALE, THUMBNAIL_QUALITY);
          if (live) setThumbnails((current) => new Map(current).set(page - 1, id));
        } catch (reason) {
          console.warn('[reorder] thumbnail failed:', reason);
        }
      }
      if (live) setMakingThumbnails(false);
    })();
    return () => {
      live = false;
    };
  }, [blob, pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const changed = orderChanged(list);

  const apply = () =>
    runOnce(async () => {
      if (!orderChanged(list)) return;
      setError(null);
      try {
        const result = await editor.reorderPages(file.blob, list.map((entry) => entry.page), `${baseName(file.name)}_reordered.pdf`);
        downloadBlob(result.blob, result.name);
        await onEdited(result);
      } catch (reason) {
        console.error('Failed to reorder pages:', reason);
        setError(errorText(reason, 'Failed to reorder pages'));
      }
    });

  const drop = (target: number) => {
    if (dragging !== null) setList((current) => moveEntry(current, dragging, target));
    setDragging(null);
    setOver(null);
  };

  return (
    <Stack spacing={2}>
      <Stack direction="row" alignItems="center" spacing={1}>
        <Typography variant="body2" color="text.secondary" sx={{ flex: 1 }}>
          Drag pages to reorder, or use the arrow buttons
        </Typography>
        {makingThumbnails && <CircularProgress size={18} aria-label="Making thumbnails" />}
        {changed && (
          <Button size="small" startIcon={<RestartAltIcon />} onClick={() => setList(initialOrder(pageCount))}>
            Reset Order
          </Button>
        )}
      </Stack>

      {changed && <Alert severity="info">{orderInfoLine(list)}</Alert>}

      <Box
        role="list"
        aria-label="Pages"
        sx={{
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fill, minmax(100px, 1fr))',
          gap: 1.5,
          maxHeight: 400,
          overflowY: 'auto',
          p: 0.5,
        }}
      >
        {list.map((entry, position) => {
          const moved = entry.index !== position;
          const thumbnail = thumbnails.get(entry.index);
          return (
            <Box
              key={entry.index}
              role="listitem"
              data-page-entry={entry.page}
              draggable
              onDragStart={(event) => {
                event.dataTransfer.effectAllowed = 'move';
                setDragging(position);
              }}
              onDragOver={(event) => {
                event.preventDefault();
                if (over !== position) setOver(position);
              }}
              onDragLeave={() => setOver((current) => (current === position ? null : current))}
              onDrop={(event) => {
                event.preventDefault();
                drop(position);
              }}
              onDragEnd={() => {
                setDragging(null);
                setOver(null);
              }}
              sx={{
                borderRadius: 2,
                border: 2,
                borderColor: over === position && dragging !== position ? ACCENT : moved ? alpha(ACCENT, 0.45) : 'divider',
                bgcolor: 'background.paper',
                p: 0.75,
                cursor: 'grab',
                opacity: dragging === position ? 0.5 : 1,
                transform: dragging === position ? 'scale(1.04)' : 'none',
                boxShadow: dragging === position ? 6 : 0,
                transition: 'transform 120ms, box-shadow 120ms, border-color 120ms',
              }}
            >
              <Box
                sx={{
                  aspectRatio: '3 / 4',
                  borderRadius: 1,
                  overflow: 'hidden',
                  bgcolor: 'action.hover',
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                }}
              >
                {thumbnail ? (
                  <Box component="img" src={blobUrl(thumbnail)} alt={`Page ${entry.page}`} draggable={false} sx={{ width: '100%', height: '100%', objectFit: 'contain', bgcolor: '#fff' }} />
                ) : (
                  <Typography variant="h6" color="text.secondary">
                    {entry.page}
                  </Typography>
                )}
              </Box>
              <Typography variant="caption" noWrap sx={{ display: 'block', fontWeight: 600, textAlign: 'center', mt: 0.5 }}>
                {`Page ${position + 1}`}
                {moved && <Box component="span" sx={{ color: ACCENT }}>{` (was ${entry.page})`}</Box>}
              </Typography>
              <Stack direction="row" justifyContent="space-between">
                <Tooltip title="Move up">
                  <span>
                    <IconButton size="small" aria-label={`Move page ${entry.page} up`} disabled={position === 0} onClick={() => setList((l) => swapWithNeighbour(l, position, -1))} sx={{ p: 0.25 }}>
                      <ArrowBackIcon sx={{ fontSize: 16 }} />
                    </IconButton>
                  </span>
                </Tooltip>
                <Tooltip title="Move down">
                  <span>
                    <IconButton
                      size="small"
                      aria-label={`Move page ${entry.page} down`}
                      disabled={position === list.length - 1}
                      onClick={() => setList((l) => swapWithNeighbour(l, position, 1))}
                      sx={{ p: 0.25 }}
                    >
                      <ArrowForwardIcon sx={{ fontSize: 16 }} />
                    </IconButton>
                  </span>
                </Tooltip>
              </Stack>
            </Box>
          );
        })}
      </Box>

      <Box>
        <Button
          fullWidth
          variant="contained"
          disabled={!changed || busy}
          onClick={() => void apply()}
          startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
          sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' } }}
        >
          {busy ? 'Reordering...' : changed ? 'Apply & Download' : 'No Changes'}
        </Button>
        <ToolMessages error={error} onCloseError={() => setError(null)} />
      </Box>
    </Stack>
  );
}
