import { useEffect, useMemo, useRef, useState } from 'react';
import { searchHighlights, type Quad, type SearchResult } from './searchApi';
import { resultsByPage } from './searchModel';

/** One hit drawn on a page: the quads of its glyphs, and whether it is the current one. */
export interface PageHit {
  quads: readonly Quad[];
  current: boolean;
}

/** Pages' hit boxes kept in memory; a page asked again after that is fetched again. */
export const HIT_CACHE_PAGES = 64;

/**
 * The hits of a search on the pages near the view, drawn from the engine's glyph boxes. Each page
 * is asked once for a given set of hits; only pages that are shown and have hits are asked.
 */
export function useSearchHighlights(
  docId: string,
  results: readonly SearchResult[],
  currentIndex: number,
  pages: readonly number[],
): ReadonlyMap<number, readonly PageHit[]> {
  const byPage = useMemo(() => resultsByPage(results), [results]);
  const [boxes, setBoxes] = useState<ReadonlyMap<string, Quad[][]>>(new Map());
  const requested = useRef(new Set<string>());
  const unavailable = useRef(false);
  const currentDoc = useRef(docId);

  useEffect(() => {
    currentDoc.current = docId;
    requested.current = new Set();
    unavailable.current = false;
    setBoxes(new Map());
  }, [docId]);

  useEffect(() => {
    if (unavailable.current) return;
    for (const page of pages) {
      const entry = byPage.get(page);
      if (!entry) continue;
      const key = cacheKey(page, entry.ranges);
      if (requested.current.has(key)) continue;
      requested.current.add(key);
      const store = (value: Quad[][]) => {
        if (currentDoc.current !== docId) return;
        setBoxes((previous) => {
          const next = new Map(previous).set(key, value);
          for (const old of next.keys()) {
            if (next.size <= HIT_CACHE_PAGES) break;
            next.delete(old);
            requested.current.delete(old);
          }
          return next;
        });
      };
      searchHighlights(docId, page, entry.ranges).then(store, (error: unknown) => {
        if (error instanceof Error && error.message.startsWith('Command not permitted')) unavailable.current = true;
        console.warn(`[viewer] Search highlights for page ${page} failed:`, error);
        store([]);
      });
    }
  }, [docId, byPage, pages]);

  return useMemo(() => {
    const hits = new Map<number, PageHit[]>();
    for (const page of pages) {
      const entry = byPage.get(page);
      const pageBoxes = entry && boxes.get(cacheKey(page, entry.ranges));
      if (!entry || !pageBoxes) continue;
      const list = entry.indexes.map((index, i) => ({ quads: pageBoxes[i] ?? [], current: index === currentIndex }));
      // The current hit is drawn last, over any neighbour it touches.
      hits.set(page, [...list.filter((hit) => !hit.current), ...list.filter((hit) => hit.current)]);
    }
    return hits;
  }, [pages, byPage, boxes, currentIndex]);
}

function cacheKey(page: number, ranges: readonly (readonly number[])[]): string {
  return `${page}:${ranges.map((range) => range.join('-')).join(',')}`;
}
