import type { PageInfo } from './documentTypes';

/** Space under every page in the column. */
export const PAGE_GAP = 20;
/** The column is the scroll container's content width less this margin. */
export const COLUMN_MARGIN = 40;
/** At most this many pages hold a rendered image at any time, however far the user scrolls. */
export const PAGE_IMAGE_BUDGET = 12;
/** Pages kept rendered on each side of the ones in view, budget permitting. */
export const RENDER_MARGIN_PAGES = 1;

export function isQuarterTurn(degrees: number): boolean {
  return degrees % 180 !== 0;
}

export function normalizeRotation(degrees: number): number {
  return ((Math.round(degrees / 90) * 90) % 360 + 360) % 360;
}

/** Where one page sits on screen. */
export interface PageBox {
  /** The box the page takes in the column, view rotation applied (CSS pixels). */
  width: number;
  height: number;
  /**
   * The page as the engine renders it (its own rotation applied, the view rotation not), in CSS
   * pixels; annotations are measured in percent of this surface.
   */
  surfaceWidth: number;
  surfaceHeight: number;
  /** CSS pixels per PDF point. */
  pixelsPerPoint: number;
}

/**
 * Sizes a page: it fills `columnWidth × scale` across once the column is measured; before that it
 * is drawn at `scale` pixels per point. `rotation` is the view rotation.
 */
export function pageBox(page: PageInfo, columnWidth: number, scale: number, rotation: number): PageBox {
  const turned = isQuarterTurn(rotation);
  const shownWidthPoints = turned ? page.height : page.width;
  const pixelsPerPoint =
    columnWidth > 0 && shownWidthPoints > 0 ? (columnWidth * scale) / shownWidthPoints : scale;
  // Whole pixels keep page edges crisp; marks are in percent, so rounding never moves them.
  const surfaceWidth = Math.round(page.width * pixelsPerPoint);
  const surfaceHeight = Math.round(page.height * pixelsPerPoint);
  return {
    width: turned ? surfaceHeight : surfaceWidth,
    height: turned ? surfaceWidth : surfaceHeight,
    surfaceWidth,
    surfaceHeight,
    pixelsPerPoint,
  };
}

export interface ColumnLayout {
  boxes: PageBox[];
  /** Offset of each page's top from the top of the column. */
  tops: number[];
  height: number;
}

export function columnLayout(pages: readonly PageInfo[], columnWidth: number, scale: number, rotation: number): ColumnLayout {
  const boxes: PageBox[] = [];
  const tops: number[] = [];
  let y = 0;
  for (const page of pages) {
    const box = pageBox(page, columnWidth, scale, rotation);
    boxes.push(box);
    tops.push(y);
    y += box.height + PAGE_GAP;
  }
  return { boxes, tops, height: y };
}

/**
 * The 0-based indexes of the first and last page that intersect [top, top + height) of the
 * column, found by binary search so that it costs the same for 3 or 3000 pages.
 */
export function visibleRange(layout: ColumnLayout, top: number, height: number): [number, number] | null {
  const { tops, boxes } = layout;
  const count = tops.length;
  if (count === 0) return null;
  const bottom = top + Math.max(0, height);
  // First page whose bottom edge lies below `top`.
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((tops[mid] ?? 0) + (boxes[mid]?.height ?? 0) <= top) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  // Last page whose top edge lies above `bottom`.
  lo = first;
  hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if ((tops[mid] ?? 0) < bottom) lo = mid;
    else hi = mid - 1;
  }
  return [first, Math.max(first, lo)];
}

/**
 * Page numbers (1-based) that get an image: the pages in view plus `margin` on each side, never
 * more than `budget`. When the pages in view alone exceed the budget, those nearest the middle
 * of the view are kept.
 */
export function pagesToRender(
  range: [number, number] | null,
  pageCount: number,
  budget: number = PAGE_IMAGE_BUDGET,
  margin: number = RENDER_MARGIN_PAGES,
): number[] {
  if (range === null || pageCount <= 0 || budget <= 0) return [];
  let first = Math.max(0, range[0] - margin);
  let last = Math.min(pageCount - 1, range[1] + margin);
  if (last - first + 1 > budget) {
    const middle = Math.floor((range[0] + range[1]) / 2);
    first = Math.max(0, middle - Math.floor((budget - 1) / 2));
    last = Math.min(pageCount - 1, first + budget - 1);
    first = Math.max(0, last - budget + 1);
  }
  const pages: number[] = [];
  for (let index = first; index <= last; index += 1) pages.push(index + 1);
  return pages;
}

/** Pages kept in the document on each side of those with an image. */
export const MOUNT_MARGIN_PAGES = 4;

/**
 * The 0-based range of pages that exist as elements: the pages with an image (`renderPages`,
 * 1-based, ascending) and `margin` more on each side; before anything is in view, the first
 * pages. The rest of the column is two spacers, so a 3000-page document costs what a short one does.
 */
export function mountedRange(
  renderPages: readonly number[],
  pageCount: number,
  margin: number = MOUNT_MARGIN_PAGES,
): [number, number] | null {
  if (pageCount <= 0) return null;
  const firstShown = renderPages[0];
  const lastShown = renderPages[renderPages.length - 1];
  if (firstShown === undefined || lastShown === undefined) return [0, Math.min(pageCount - 1, margin)];
  return [Math.max(0, firstShown - 1 - margin), Math.min(pageCount - 1, lastShown - 1 + margin)];
}

/**
 * Engine render scale (pixels per point) for a page drawn at `pixelsPerPoint` on a screen with
 * `devicePixelRatio`. Rounded up to a 1/8 step so that small layout changes reuse the image.
 */
export function renderScale(pixelsPerPoint: number, devicePixelRatio: number): number {
  const exact = pixelsPerPoint * (devicePixelRatio > 0 ? devicePixelRatio : 1);
  return Math.max(0.125, Math.ceil(exact * 8 - 1e-9) / 8);
}

/** Address of a page image rendered by the engine at `scale` pixels per point. */
export function renderUrl(docId: string, pageNumber: number, scale: number): string {
  return `/render/${encodeURIComponent(docId)}/${pageNumber}?scale=${Number(scale.toFixed(3))}`;
}

/**
 * CSS transform (with `transform-origin: 0 0`) that scales an element of `width × height` units
 * by `scale` and turns it clockwise by `degrees`, keeping the result in the positive quadrant so
 * that it exactly fills its rotated box.
 */
export function quarterTurnTransform(degrees: number, width: number, height: number, scale = 1): string {
  const turn = normalizeRotation(degrees);
  const w = width * scale;
  const h = height * scale;
  const [x, y] = turn === 90 ? [h, 0] : turn === 180 ? [w, h] : turn === 270 ? [0, w] : [0, 0];
  const parts = [];
  if (x !== 0 || y !== 0) parts.push(`translate(${round(x)}px, ${round(y)}px)`);
  if (turn !== 0) parts.push(`rotate(${turn}deg)`);
  if (scale !== 1) parts.push(`scale(${round(scale, 6)})`);
  return parts.length ? parts.join(' ') : 'none';
}

function round(value: number, digits = 3): number {
  return Number(value.toFixed(digits));
}

export function pageCountText(count: number): string {
  return count === 1 ? '1 page' : `${count} pages`;
}
