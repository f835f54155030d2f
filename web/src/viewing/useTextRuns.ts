import { useEffect, useRef, useState } from 'react';
import { pageRuns, type TextRun } from './api';

/** Text runs kept in memory; pages far from the view are fetched again when they come back. */
export const TEXT_RUN_CACHE_PAGES = 48;

/**
 * The text runs of the pages near the view, fetched once per page. If the engine does not offer
 * runs at all the layer stays empty for the document instead of asking again for every page.
 */
export function useTextRuns(docId: string, wanted: readonly number[], enabled: boolean): ReadonlyMap<number, TextRun[]> {
  const [runs, setRuns] = useState<ReadonlyMap<number, TextRun[]>>(new Map());
  const requested = useRef(new Set<number>());
  const unavailable = useRef(false);
  const currentDoc = useRef(docId);

  useEffect(() => {
    currentDoc.current = docId;
    requested.current = new Set();
    unavailable.current = false;
    setRuns(new Map());
  }, [docId]);

  useEffect(() => {
    if (!enabled || unavailable.current) return;
    for (const page of wanted) {
      if (requested.current.has(page)) continue;
      requested.current.add(page);
      pageRuns(docId, page).then(
        (pageRunList) => {
          if (currentDoc.current !== docId) return;
          setRuns((previous) => {
            const next = new Map(previous);
            next.delete(page);
            next.set(page, pageRunList);
            // Forget the pages fetched longest ago.
            for (const old of next.keys()) {
              if (next.size <= TEXT_RUN_CACHE_PAGES) break;
              next.delete(old);
              requested.current.delete(old);
            }
            return next;
          });
        },
        (error: unknown) => {
          if (currentDoc.current !== docId) return;
          if (error instanceof Error && error.message.startsWith('Command not permitted')) {
            if (!unavailable.current) console.warn('[viewer] The engine offers no text runs; text selection is off:', error.message);
            unavailable.current = true;
            return;
          }
          console.warn(`[viewer] Text runs for page ${page} failed:`, error);
          setRuns((previous) => new Map(previous).set(page, []));
        },
      );
    }
  }, [docId, wanted, enabled]);

  return runs;
}
