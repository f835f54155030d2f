/** A picture (signature, image) placed on a rendered page: the box, its limits and what the engine is sent. */

/** A box in screen pixels on the page as rendered, origin top left. */
export interface PlacementBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The rendered page's size in screen pixels. */
export interface PageArea {
  width: number;
  height: number;
}

export type PictureKind = 'png' | 'jpg';

/** The picture kinds the tools take, by the file's type; null for anything else. */
export function pictureKind(mimeType: string): PictureKind | null {
  if (mimeType === 'image/png') return 'png';
  if (mimeType === 'image/jpeg' || mimeType === 'image/jpg') return 'jpg';
  return null;
}

export const WRONG_PICTURE_TYPE = 'Please upload a PNG or JPG image';

/** The box moved so that it lies on the page (a box larger than the page starts at its corner). */
export function keepOnPage(box: PlacementBox, area: PageArea): PlacementBox {
  const clamp = (v: number, max: number) => Math.max(0, Math.min(v, max));
  return { ...box, x: clamp(box.x, area.width - box.width), y: clamp(box.y, area.height - box.height) };
}

/** Where a box grabbed at `grab` (pointer minus box corner) goes when the pointer is at `pointer`. */
export function dragBoxTo(box: PlacementBox, grab: { x: number; y: number }, pointer: { x: number; y: number }, area: PageArea): PlacementBox {
  return keepOnPage({ ...box, x: pointer.x - grab.x, y: pointer.y - grab.y }, area);
}

/** A size typed in a Width or Height field: anything that is not a number, or below `min`, is `min`. */
export function sizeField(text: string, min: number): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) && value >= min ? value : min;
}

/** A picture's pixel size scaled down (never up) to fit `maxWidth` × `maxHeight`, rounded. */
export function fittedSize(width: number, height: number, maxWidth: number, maxHeight = Infinity): { width: number; height: number } {
  if (!(width > 0 && height > 0)) return { width: maxWidth, height: Number.isFinite(maxHeight) ? maxHeight : maxWidth };
  const factor = Math.min(maxWidth / width, maxHeight / height, 1);
  return { width: Math.round(width * factor), height: Math.round(height * factor) };
}

/** The same box at another rendering scale (the page area was resized). */
export function rescaleBox(box: PlacementBox, factor: number): PlacementBox {
  return { x: box.x * factor, y: box.y * factor, width: box.width * factor, height: box.height * factor };
}

/** What the engine takes: points on the page as shown (crop box, rotation), origin top left. */
export interface ShownPlacement {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export function shownPlacement(box: PlacementBox, page: number, scale: number): ShownPlacement {
  return { pageIndex: page - 1, x: box.x / scale, y: box.y / scale, width: box.width / scale, height: box.height / scale };
}
