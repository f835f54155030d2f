import type { PageInfo } from './documentTypes';

/** CSS pixels per PDF point at the view's base zoom. */
export const PAGE_SCALE = 1.25;

/**
 * Size of the page on screen. The engine reports a page's bounds with its own rotation already
 * applied, the same way it renders it, so width and height are used as they are.
 */
export function displaySize(page: PageInfo, scale: number = PAGE_SCALE): { width: number; height: number } {
  return { width: Math.round(page.width * scale), height: Math.round(page.height * scale) };
}

/** Address of a page image rendered sharp for this screen. */
export function renderUrl(docId: string, pageNumber: number, devicePixelRatio: number, scale: number = PAGE_SCALE): string {
  const renderScale = Number(((devicePixelRatio || 1) * scale).toFixed(3));
  return `/render/${encodeURIComponent(docId)}/${pageNumber}?scale=${renderScale}`;
}

export function pageCountText(count: number): string {
  return count === 1 ? '1 page' : `${count} pages`;
}
