import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { Alert, Box, Button } from '@mui/material';
import type { PageImage } from '../privacy/api';
import { renderScale } from '../privacy/redactBoxes';
import { PageFrame, PageSurface, pointIn, useAreaWidth, usePageImage, type Point } from './PageSurfaceParts';
import { readPicture, type Picture } from './placementApi';
import { dragBoxTo, keepOnPage, pictureKind, rescaleBox, WRONG_PICTURE_TYPE, type PageArea, type PlacementBox } from './placement';
import { ACCENT } from './ToolParts';

/** How the page is shown: the rendering scale and the page's size in screen pixels. */
export interface PageLayout {
  scale: number;
  area: PageArea;
}

/**
 * The picture being placed and its box, which stays on the page as the page's layout changes.
 * Replacing or dropping the picture frees its preview address.
 */
export function usePlacedPicture(initialBox: PlacementBox) {
  const [picture, setPicture] = useState<Picture | null>(null);
  const [box, setBox] = useState<PlacementBox>(initialBox);
  const [layout, setLayout] = useState<PageLayout | null>(null);
  useEffect(() => {
    if (!picture) return;
    return () => URL.revokeObjectURL(picture.url);
  }, [picture]);
  const onLayout = useCallback((next: PageLayout | null) => setLayout(next), []);
  const area = layout?.area;
  const place = useCallback((next: PlacementBox) => setBox(area ? keepOnPage(next, area) : next), [area]);
  // A new picture or page size puts the box back on the page.
  useEffect(() => {
    if (area) setBox((b) => keepOnPage(b, area));
  }, [area]);

  /** Reads a chosen PNG or JPEG into the box at the size `fit` gives it; returns the error text when it cannot. */
  const takeFile = async (chosen: File, fit: (width: number, height: number) => { width: number; height: number }): Promise<string | null> => {
    const kind = pictureKind(chosen.type);
    if (!kind) return WRONG_PICTURE_TYPE;
    try {
      const next = await readPicture(chosen, kind);
      setPicture(next);
      place({ ...box, ...fit(next.width, next.height) });
      return null;
    } catch {
      return 'Failed to load image';
    }
  };
  return { picture, setPicture, box, place, layout, onLayout, takeFile };
}

/** A hidden PNG/JPEG file input behind "Upload Image" / "Change Image", and "Remove" once there is a picture. */
export function PictureFileButtons({ testId, hasPicture, disabled, onFile, onRemove }: { testId: string; hasPicture: boolean; disabled?: boolean; onFile: (file: File) => void; onRemove: () => void }) {
  const input = useRef<HTMLInputElement | null>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        hidden
        accept="image/png,image/jpeg,image/jpg"
        data-testid={testId}
        onChange={(event) => {
          const chosen = event.target.files?.[0];
          event.target.value = '';
          if (chosen) onFile(chosen);
        }}
      />
      <Button variant="outlined" disabled={disabled} onClick={() => input.current?.click()}>
        {hasPicture ? 'Change Image' : 'Upload Image'}
      </Button>
      {hasPicture && (
        <Button color="error" disabled={disabled} onClick={onRemove}>
          Remove
        </Button>
      )}
    </>
  );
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
