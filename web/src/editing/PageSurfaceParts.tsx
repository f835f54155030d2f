import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { Box, Button, CircularProgress, FormControl, IconButton, InputLabel, MenuItem, Select, Tooltip, type BoxProps } from '@mui/material';
import RedoIcon from '@mui/icons-material/Redo';
import UndoIcon from '@mui/icons-material/Undo';
import { pageImage, type PageImage } from '../privacy/api';
import { historyKey } from '../privacy/redactBoxes';
import { blobUrl } from './api';

export type Point = { x: number; y: number };

/** The page is drawn at 1.5 × 72 dpi unless a tool needs it sharper, and shown at the scale that fits the page area. */
const IMAGE_SCALE = 1.5;

/** The page picture of the working copy, reloaded when the copy or the page changes. */
export function usePageImage(blob: string | undefined, page: number, imageScale = IMAGE_SCALE) {
  const [image, setImage] = useState<PageImage | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!blob) return;
    let current = true;
    setImage(null);
    setFailed(false);
    pageImage(blob, page, imageScale).then(
      (next) => current && setImage(next),
      (reason: unknown) => {
        console.error('Failed to render PDF page:', reason);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [blob, page, imageScale]);
  return { image, failed };
}

/** The page area's width, measured again whenever it resizes or `ready` changes (the area appears with a file). */
export function useAreaWidth(ready: unknown) {
  const area = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const node = area.current;
    if (!node) return;
    const measure = () => setWidth(node.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [ready]);
  return { area, width };
}

/** The undo/redo shortcuts, outside text fields. */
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

/** Where the pointer is inside `element` (the event's own element unless given). */
export function pointIn(event: ReactMouseEvent<HTMLElement>, element: HTMLElement = event.currentTarget): Point {
  const rect = element.getBoundingClientRect();
  return { x: event.clientX - rect.left, y: event.clientY - rect.top };
}

export function PageChooser({ id, page, pageCount, disabled, onChange }: { id: string; page: number; pageCount: number; disabled?: boolean; onChange: (page: number) => void }) {
  return (
    <FormControl size="small" sx={{ minWidth: 120 }} disabled={disabled}>
      <InputLabel id={`${id}-page-label`}>Page</InputLabel>
      <Select labelId={`${id}-page-label`} label="Page" value={page} onChange={(event) => onChange(Number(event.target.value))}>
        {Array.from({ length: pageCount }, (_, i) => (
          <MenuItem key={i + 1} value={i + 1}>
            Page {i + 1}
          </MenuItem>
        ))}
      </Select>
    </FormControl>
  );
}

/** Undo and Redo with their shortcuts in the tooltips, and Clear All while there is something to clear. */
export function HistoryButtons({ canUndo, canRedo, canClear, onAction }: { canUndo: boolean; canRedo: boolean; canClear: boolean; onAction: (action: 'undo' | 'redo' | 'clear') => void }) {
  return (
    <>
      <Tooltip title="Undo (Ctrl+Z)">
        <span>
          <IconButton aria-label="Undo" disabled={!canUndo} onClick={() => onAction('undo')}>
            <UndoIcon />
          </IconButton>
        </span>
      </Tooltip>
      <Tooltip title="Redo (Ctrl+Y)">
        <span>
          <IconButton aria-label="Redo" disabled={!canRedo} onClick={() => onAction('redo')}>
            <RedoIcon />
          </IconButton>
        </span>
      </Tooltip>
      {canClear && (
        <Button size="small" color="error" onClick={() => onAction('clear')}>
          Clear All
        </Button>
      )}
    </>
  );
}

/** The scrolling page area: a spinner while the page renders, then the page's surface. */
export function PageFrame({ areaRef, image, failed, maxHeight = 400, children }: { areaRef: RefObject<HTMLDivElement>; image: PageImage | null; failed: boolean; maxHeight?: number; children?: ReactNode }) {
  return (
    <Box ref={areaRef} sx={{ maxHeight, overflow: 'auto', border: 1, borderColor: 'divider', borderRadius: 1, bgcolor: 'action.hover' }}>
      {!image && !failed && (
        <Box sx={{ display: 'flex', justifyContent: 'center', p: 4 }}>
          <CircularProgress size={28} aria-label="Rendering page" />
        </Box>
      )}
      {children}
    </Box>
  );
}

type SurfaceProps = Omit<BoxProps, 'ref' | 'sx'> & { image: PageImage; page: number; width: number; height: number; cursor?: string; surfaceRef?: RefObject<HTMLDivElement> };

/** The page picture at its shown size; the tool's marks are its children, placed in screen pixels. */
export function PageSurface({ image, page, width, height, cursor, surfaceRef, children, ...rest }: SurfaceProps) {
  return (
    <Box ref={surfaceRef} {...rest} sx={{ position: 'relative', width, height, ...(cursor ? { cursor, touchAction: 'none' } : {}), userSelect: 'none' }}>
      <Box component="img" src={blobUrl(image.blob)} alt={`Page ${page}`} draggable={false} sx={{ display: 'block', width: '100%', height: '100%', pointerEvents: 'none' }} />
      {children}
    </Box>
  );
}
