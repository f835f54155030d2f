import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Box, ButtonBase, Skeleton, Typography } from '@mui/material';
import { pageThumbnail } from './api';
import { pageCountText } from './pageGeometry';
import { ThumbnailQueue, thumbnailRows } from './thumbnailQueue';

export const THUMBNAIL_ROW_HEIGHT = 140;
const OVERSCAN_ROWS = 2;
const KEPT_THUMBNAILS = 500;

export interface ThumbnailsProps {
  docId: string;
  pageCount: number;
  currentPage: number;
  onSelect: (page: number) => void;
  /** The page-actions button of a row. */
  renderActions?: (page: number) => ReactNode;
}

/** The Pages tab: one 140-pixel row per page, only the rows in view exist. */
export function Thumbnails({ docId, pageCount, currentPage, onSelect, renderActions }: ThumbnailsProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [images, setImages] = useState<ReadonlyMap<number, string>>(new Map());
  const [making, setMaking] = useState<ReadonlySet<number>>(new Set());
  const imagesRef = useRef(images);
  imagesRef.current = images;
  const makingRef = useRef(new Set<number>());
  const currentDoc = useRef(docId);
  /** The engine offers no thumbnails at all: stop asking for this document. */
  const unavailable = useRef(false);

  const queue = useMemo(
    () =>
      new ThumbnailQueue(async (page) => {
        const forDoc = docId;
        makingRef.current.add(page);
        setMaking(new Set(makingRef.current));
        try {
          const dataUrl = await pageThumbnail(forDoc, page);
          if (currentDoc.current !== forDoc) return;
          setImages((previous) => {
            const next = new Map(previous).set(page, dataUrl);
            for (const old of next.keys()) {
              if (next.size <= KEPT_THUMBNAILS) break;
              next.delete(old);
            }
            return next;
          });
        } catch (error) {
          if (currentDoc.current !== forDoc) return;
          if (error instanceof Error && error.message.startsWith('Command not permitted')) {
            if (!unavailable.current) console.warn('[Thumbnail] The engine offers no thumbnails:', error.message);
            unavailable.current = true;
            queue.clear();
          } else {
            console.error(`[Thumbnail] Failed to generate thumbnail for page ${page}:`, error);
          }
        } finally {
          makingRef.current.delete(page);
          if (currentDoc.current === forDoc) setMaking(new Set(makingRef.current));
        }
      }),
    [docId],
  );

  useEffect(() => {
    currentDoc.current = docId;
    unavailable.current = false;
    makingRef.current = new Set();
    setImages(new Map());
    setMaking(new Set());
    return () => queue.clear();
  }, [docId, queue]);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setHeight(element.clientHeight || 600));
    observer.observe(element);
    setHeight(element.clientHeight || 600);
    return () => observer.disconnect();
  }, []);

  const start = Math.max(0, Math.floor(scrollTop / THUMBNAIL_ROW_HEIGHT) - OVERSCAN_ROWS);
  const stop = Math.min(pageCount - 1, Math.ceil((scrollTop + height) / THUMBNAIL_ROW_HEIGHT) + OVERSCAN_ROWS);

  useEffect(() => {
    if (pageCount <= 0 || unavailable.current) return;
    const pages = thumbnailRows(start, stop, pageCount).map((row) => row + 1);
    queue.want(pages, (page) => imagesRef.current.has(page) || makingRef.current.has(page));
  }, [start, stop, pageCount, queue]);

  // Keep the current page's row in view as the document scrolls.
  useEffect(() => {
    const element = scroller.current;
    if (!element || currentPage < 1) return;
    const top = (currentPage - 1) * THUMBNAIL_ROW_HEIGHT;
    if (top < element.scrollTop || top + THUMBNAIL_ROW_HEIGHT > element.scrollTop + element.clientHeight) {
      element.scrollTo({ top: Math.max(0, top - (element.clientHeight - THUMBNAIL_ROW_HEIGHT) / 2) });
    }
  }, [currentPage]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent, page: number) => {
      const next = event.key === 'ArrowDown' ? page + 1 : event.key === 'ArrowUp' ? page - 1 : 0;
      if (next < 1 || next > pageCount) return;
      event.preventDefault();
      onSelect(next);
      window.requestAnimationFrame(() =>
        scroller.current?.querySelector<HTMLElement>(`[data-thumbnail-page="${next}"]`)?.focus({ preventScroll: false }),
      );
    },
    [onSelect, pageCount],
  );

  const rows = [];
  for (let row = start; row <= stop; row += 1) {
    const page = row + 1;
    const image = images.get(page);
    const selected = page === currentPage;
    rows.push(
      <Box
        key={page}
        role="listitem"
        sx={{ position: 'absolute', top: row * THUMBNAIL_ROW_HEIGHT, left: 0, right: 0, height: THUMBNAIL_ROW_HEIGHT, px: 2, py: 1 }}
      >
        <ButtonBase
          data-thumbnail-page={page}
          aria-label={`Page ${page}`}
          aria-current={selected ? 'page' : undefined}
          onClick={() => onSelect(page)}
          onKeyDown={(event) => onKeyDown(event, page)}
          sx={{
            width: '100%',
            height: '100%',
            borderRadius: 2,
            display: 'flex',
            alignItems: 'center',
            gap: 3,
            px: 2,
            justifyContent: 'flex-start',
            border: 2,
            borderColor: selected ? 'primary.main' : 'transparent',
            bgcolor: selected ? 'action.selected' : 'transparent',
            transition: 'background-color 120ms, border-color 120ms',
            '&:hover': { bgcolor: selected ? 'action.selected' : 'action.hover' },
            '&.Mui-focusVisible': { outline: '2px solid', outlineColor: 'primary.main', outlineOffset: 1 },
          }}
        >
          <Box
            sx={{
              width: 78,
              height: 100,
              flex: 'none',
              display: 'grid',
              placeItems: 'center',
              borderRadius: 1,
              overflow: 'hidden',
              bgcolor: 'background.default',
            }}
          >
            {image ? (
              <Box
                component="img"
                src={image}
                alt=""
                sx={{ maxWidth: '100%', maxHeight: '100%', objectFit: 'contain', bgcolor: '#fff', boxShadow: 'var(--shadow-base)' }}
              />
            ) : making.has(page) ? (
              <Skeleton variant="rectangular" animation="wave" width={70} height={92} />
            ) : (
              <Typography variant="caption" color="text.disabled">
                Loading...
              </Typography>
            )}
          </Box>
          <Typography variant="body2" sx={{ fontWeight: selected ? 700 : 500, color: selected ? 'primary.main' : 'text.primary' }}>
            Page {page}
          </Typography>
        </ButtonBase>
        {renderActions && (
          <Box sx={{ position: 'absolute', right: 12, top: '50%', transform: 'translateY(-50%)' }}>{renderActions(page)}</Box>
        )}
      </Box>,
    );
  }

  return (
    <Box sx={{ display: 'flex', flexDirection: 'column', minHeight: 0, flex: 1 }}>
      <Box sx={{ px: 4, py: 2, display: 'flex', alignItems: 'baseline', justifyContent: 'space-between' }}>
        <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
          All Pages
        </Typography>
        <Typography variant="caption" color="text.secondary">
          {pageCountText(pageCount)}
        </Typography>
      </Box>
      <Box
        ref={scroller}
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
        sx={{ flex: 1, minHeight: 0, overflowY: 'auto', position: 'relative' }}
      >
        <Box role="list" aria-label="Pages" sx={{ position: 'relative', height: pageCount * THUMBNAIL_ROW_HEIGHT }}>
          {rows}
        </Box>
      </Box>
    </Box>
  );
}
