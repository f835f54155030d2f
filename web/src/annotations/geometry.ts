import { normalizeRotation } from '../viewing/pageGeometry';

/** A rectangle in percent (0–100) of the page surface, origin at its top-left corner. */
export interface PercentRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Converts a rectangle seen on screen into percent of the page surface. `box` is the page's box
 * on screen; `rotation` is the view rotation that box shows the surface under, so a mark made on
 * a rotated view lands on the same words once the view is turned back.
 */
export function screenRectToPercent(rect: ScreenRect, box: ScreenRect, rotation: number): PercentRect | null {
  if (box.width <= 0 || box.height <= 0) return null;
  // The rectangle relative to the box, as seen.
  const x = rect.left - box.left;
  const y = rect.top - box.top;
  const { width: w, height: h } = rect;
  const turn = normalizeRotation(rotation);
  // Undo the view rotation: express the rectangle in the surface's own frame.
  let sx: number, sy: number, sw: number, sh: number, surfaceW: number, surfaceH: number;
  switch (turn) {
    case 90:
      [surfaceW, surfaceH] = [box.height, box.width];
      [sx, sy, sw, sh] = [y, box.width - x - w, h, w];
      break;
    case 180:
      [surfaceW, surfaceH] = [box.width, box.height];
      [sx, sy, sw, sh] = [box.width - x - w, box.height - y - h, w, h];
      break;
    case 270:
      [surfaceW, surfaceH] = [box.height, box.width];
      [sx, sy, sw, sh] = [box.height - y - h, x, h, w];
      break;
    default:
      [surfaceW, surfaceH] = [box.width, box.height];
      [sx, sy, sw, sh] = [x, y, w, h];
  }
  return {
    x: (sx / surfaceW) * 100,
    y: (sy / surfaceH) * 100,
    w: (sw / surfaceW) * 100,
    h: (sh / surfaceH) * 100,
  };
}

/** The rectangle spanned by two pointer positions. */
export function dragRect(start: { x: number; y: number }, end: { x: number; y: number }): ScreenRect {
  return {
    left: Math.min(start.x, end.x),
    top: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}

/** Drags narrower or lower than this many pixels are taken as clicks and create nothing. */
export const MIN_DRAG_PIXELS = 10;

export function isDragLargeEnough(rect: ScreenRect): boolean {
  return rect.width >= MIN_DRAG_PIXELS && rect.height >= MIN_DRAG_PIXELS;
}
