import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { Alert, Box } from '@mui/material';
import type { PageImage } from '../privacy/api';
import { renderScale } from '../privacy/redactBoxes';
import { PageFrame, PageSurface, pointIn, useAreaWidth, usePageImage, type Point } from './PageSurfaceParts';
import type { Picture } from './placementApi';
import { dragBoxTo, rescaleBox, type PageArea, type PlacementBox } from './placement';
import { ACCENT } from './ToolParts';

/** How the page is shown: the rendering scale and the page's size in screen pixels. */
export interface PageLayout {
  scale: number;
  area: PageArea;
}

/** The picture being placed; replacing or dropping it frees its preview address. */
export function usePicture() {
  const [picture, setPicture] = useState<Picture | null>(null);
  useEffect(() => {
    if (!picture) return;
    return () => URL.revokeObjectURL(picture.url);
  }, [picture]);
  return [picture, setPicture] as const;
}

interface Props {
  blob: string;
  page: number;
  /** The picture's address; without one only the page shows. */
  pictureUrl: string | null;
  pictureLabel: string;
  box: PlacementBox;
  onBoxChange: (box: PlacementBox) => void;
  onLayout: (layout: PageLayout | null) => void;
  opacity?: number;
  /** A light backdrop behind the picture (a signature on a busy page stays readable while placed). */
  backdrop?: boolean;
}

/**
 * The page rendered at the scale that fits its area, with a picture in a box the user drags into
 * place; the box never leaves the page. When the scale changes the box follows the page.
 */
export function PagePlacement({ blob, page, pictureUrl, pictureLabel, box, onBoxChange, onLayout, opacity = 1, backdrop = false }: Props) {
  const { image, failed } = usePageImage(blob, page);
  const { area, width: areaWidth } = useAreaWidth(null);
  const [grab, setGrab] = useState<Point | null>(null);
  const surface = useRef<HTMLDivElement | null>(null);
  const shown = useRef<{ image: PageImage; scale: number } | null>(null);

  const scale = image ? renderScale(areaWidth, image.width) : null;
  const pageArea = image && scale ? { width: image.width * scale, height: image.height * scale } : null;
  useEffect(() => {
    if (!image || scale === null) {
      onLayout(null);
      return;
    }
    const previous = shown.current;
    shown.current = { image, scale };
    onLayout({ scale, area: { width: image.width * scale, height: image.height * scale } });
    // The same page drawn at another scale (the area was resized): the box keeps its place on it.
    if (previous?.image === image && previous.scale !== scale) onBoxChange(rescaleBox(box, scale / previous.scale));
    // The box follows a change of scale only; its own changes come from the user.
  }, [image, scale]);

  const pointer = (event: ReactPointerEvent<HTMLElement>) => pointIn(event, surface.current!);

  return (
    <PageFrame areaRef={area} image={image} failed={failed}>
      {failed && <Alert severity="error">Failed to render PDF page</Alert>}
      {image && pageArea && (
        <PageSurface surfaceRef={surface} data-testid="placement-page" image={image} page={page} width={pageArea.width} height={pageArea.height}>
          {pictureUrl && (
            <Box
              data-testid="placement-box"
              onPointerDown={(event) => {
                if (event.button !== 0) return;
                const at = pointer(event);
                event.currentTarget.setPointerCapture(event.pointerId);
                setGrab({ x: at.x - box.x, y: at.y - box.y });
              }}
              onPointerMove={(event) => grab && onBoxChange(dragBoxTo(box, grab, pointer(event), pageArea))}
              onPointerUp={() => setGrab(null)}
              onPointerCancel={() => setGrab(null)}
              sx={{
                position: 'absolute',
                left: box.x,
                top: box.y,
                width: box.width,
                height: box.height,
                boxSizing: 'border-box',
                border: `2px dashed ${ACCENT}`,
                bgcolor: backdrop ? 'rgba(255,255,255,0.8)' : 'transparent',
                cursor: grab ? 'grabbing' : 'move',
                touchAction: 'none',
              }}
            >
              <Box component="img" src={pictureUrl} alt={pictureLabel} draggable={false} sx={{ display: 'block', width: '100%', height: '100%', objectFit: 'contain', opacity, pointerEvents: 'none' }} />
            </Box>
          )}
        </PageSurface>
      )}
    </PageFrame>
  );
}
