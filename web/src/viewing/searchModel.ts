import type { Quad, SearchResult, TextRange } from './searchApi';

/** Time after the last change of a search field before the search runs. */
export const SEARCH_DEBOUNCE_MS = 300;

/**
 * The result after `index` moved by `step` among `count` results: around the ends with `wrap`
 * (the Search tab), else held at the ends (the find dialog). -1 when there is none.
 */
export function stepResult(index: number, count: number, step: 1 | -1, wrap: boolean): number {
  if (count <= 0) return -1;
  if (index < 0 || index >= count) return step > 0 ? 0 : count - 1;
  const next = index + step;
  if (wrap) return (next + count) % count;
  return Math.min(count - 1, Math.max(0, next));
}

/** "1 match found", "3 matches found". */
export function resultCountText(count: number): string {
  return `${count} ${count === 1 ? 'match' : 'matches'} found`;
}

/** The Search tab's position: "2 of 5 matches". */
export function positionText(index: number, count: number): string {
  return `${index + 1} of ${count} matches`;
}

/** The find dialog's counter: "No matches" or "2 of 5". */
export function findCounterText(index: number, count: number): string {
  return count <= 0 || index < 0 ? 'No matches' : `${index + 1} of ${count}`;
}

export function noMatchesText(query: string): string {
  return `No matches found for "${query}". Try different keywords or check spelling.`;
}

export interface TextPiece {
  text: string;
  marked: boolean;
}

/**
 * Cuts `text` into plain and marked pieces. Ranges may come in any order, overlap (an
 * overlapping query such as "aa" in "aaaa") or reach past the text; marks that touch or overlap
 * become one piece.
 */
export function markPieces(text: string, ranges: readonly TextRange[]): TextPiece[] {
  const clipped = ranges
    .map(([start, end]): TextRange => [Math.max(0, Math.floor(start)), Math.min(text.length, Math.floor(end))])
    .filter(([start, end]) => end > start)
    .sort((a, b) => a[0] - b[0]);
  const merged: TextRange[] = [];
  for (const [start, end] of clipped) {
    const last = merged[merged.length - 1];
    if (last && start <= last[1]) last[1] = Math.max(last[1], end);
    else merged.push([start, end]);
  }
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const [start, end] of merged) {
    if (start > at) pieces.push({ text: text.slice(at, start), marked: false });
    pieces.push({ text: text.slice(start, end), marked: true });
    at = end;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at), marked: false });
  return pieces;
}

/** The find dialog's line for a hit: the text before, the match, the text after. */
export function excerptPieces(result: Pick<SearchResult, 'before' | 'text' | 'after'>): TextPiece[] {
  return [
    { text: result.before, marked: false },
    { text: result.text, marked: true },
    { text: result.after, marked: false },
  ].filter((piece) => piece.marked || piece.text !== '');
}

/**
 * A quad's corners in the text layer's frame (points, origin at the top-left of the unrotated
 * page, y down), as an SVG polygon's `points`.
 */
export function quadPoints(quad: Quad, pageHeight: number): string {
  const corners: string[] = [];
  for (let i = 0; i + 1 < quad.length; i += 2) {
    corners.push(`${round(quad[i] ?? 0)},${round(pageHeight - (quad[i + 1] ?? 0))}`);
  }
  return corners.join(' ');
}

function round(value: number): number {
  return Number(value.toFixed(2));
}

/** The results of each page: their ranges in the page text and their places in the result list. */
export interface PageResults {
  ranges: TextRange[];
  indexes: number[];
}

export function resultsByPage(results: readonly SearchResult[]): Map<number, PageResults> {
  const pages = new Map<number, PageResults>();
  results.forEach((result, index) => {
    let page = pages.get(result.pageNumber);
    if (!page) {
      page = { ranges: [], indexes: [] };
      pages.set(result.pageNumber, page);
    }
    page.ranges.push([result.charStart, result.charEnd]);
    page.indexes.push(index);
  });
  return pages;
}
