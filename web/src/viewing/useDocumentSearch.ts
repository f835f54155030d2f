import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { findInDocument, searchPdfText, type SearchResult } from './searchApi';
import { SEARCH_DEBOUNCE_MS, stepResult } from './searchModel';

export interface DocumentSearch {
  query: string;
  matchCase: boolean;
  results: readonly SearchResult[];
  /** The query the results answer; '' when there are none to show. */
  searchedQuery: string;
  /** The current result's place in `results`; -1 when there is none. */
  currentIndex: number;
  current: SearchResult | null;
  /** Waiting for the pause after a change, or searching. */
  busy: boolean;
  setQuery: (query: string) => void;
  setMatchCase: (on: boolean) => void;
  next: () => void;
  previous: () => void;
  select: (index: number) => void;
  clear: () => void;
}

export interface DocumentSearchOptions {
  docId: string | null;
  fileHash: string;
  /** Next and previous go around the ends. */
  wrap: boolean;
  /** A document without an identity is searched in the PDF itself (else it has no matches). */
  direct: boolean;
  onNavigate: (page: number) => void;
}

interface Found {
  results: readonly SearchResult[];
  searchedQuery: string;
  currentIndex: number;
}

const NOTHING: Found = { results: [], searchedQuery: '', currentIndex: -1 };

/**
 * One search over the current document: the query runs a short pause after the last change (a
 * later change cancels it), the first hit becomes current and the viewer goes to its page.
 * Loading another document clears it.
 */
export function useDocumentSearch(options: DocumentSearchOptions): DocumentSearch {
  const { docId, fileHash } = options;
  const [query, setQueryText] = useState('');
  const [matchCase, setMatchCaseOn] = useState(false);
  const [found, setFoundState] = useState<Found>(NOTHING);
  const [busy, setBusy] = useState(false);
  const latest = useRef({ options, query, matchCase, found });
  latest.current = { options, query, matchCase, found };
  const timer = useRef<number | undefined>(undefined);
  /** Bumped by every change, so that an answer to an older query is dropped. */
  const generation = useRef(0);

  const setFound = useCallback((next: Found) => {
    latest.current.found = next;
    setFoundState(next);
  }, []);

  const run = useCallback(
    async (text: string, caseSensitive: boolean, id: number) => {
      const { docId: doc, fileHash: hash, direct } = latest.current.options;
      try {
        let results: SearchResult[] = [];
        if (hash) results = await findInDocument(hash, text);
        else if (direct && doc) results = await searchPdfText(doc, text, caseSensitive);
        if (id !== generation.current) return;
        setFound({ results, searchedQuery: text, currentIndex: results.length > 0 ? 0 : -1 });
        const first = results[0];
        if (first) latest.current.options.onNavigate(first.pageNumber);
      } catch (error) {
        console.error('Search failed:', error);
        if (id === generation.current) setFound({ ...NOTHING, searchedQuery: text });
      } finally {
        if (id === generation.current) setBusy(false);
      }
    },
    [setFound],
  );

  const schedule = useCallback(
    (text: string, caseSensitive: boolean) => {
      window.clearTimeout(timer.current);
      const id = ++generation.current;
      if (text.trim() === '') {
        setFound(NOTHING);
        setBusy(false);
        return;
      }
      setBusy(true);
      timer.current = window.setTimeout(() => void run(text, caseSensitive, id), SEARCH_DEBOUNCE_MS);
    },
    [run, setFound],
  );

  const setQuery = useCallback(
    (text: string) => {
      setQueryText(text);
      schedule(text, latest.current.matchCase);
    },
    [schedule],
  );

  const setMatchCase = useCallback(
    (on: boolean) => {
      setMatchCaseOn(on);
      schedule(latest.current.query, on);
    },
    [schedule],
  );

  const select = useCallback(
    (index: number) => {
      const current = latest.current.found;
      const result = current.results[index];
      if (!result) return;
      setFound({ ...current, currentIndex: index });
      latest.current.options.onNavigate(result.pageNumber);
    },
    [setFound],
  );

  const step = useCallback(
    (by: 1 | -1) => {
      const { found: current, options: opts } = latest.current;
      const index = stepResult(current.currentIndex, current.results.length, by, opts.wrap);
      // Held at an end, the dialog stays where it is.
      if (index < 0 || (index === current.currentIndex && !opts.wrap)) return;
      select(index);
    },
    [select],
  );
  const next = useCallback(() => step(1), [step]);
  const previous = useCallback(() => step(-1), [step]);

  const clear = useCallback(() => {
    window.clearTimeout(timer.current);
    generation.current += 1;
    setQueryText('');
    setFound(NOTHING);
    setBusy(false);
  }, [setFound]);

  useEffect(() => clear, [docId, fileHash, clear]);

  return useMemo(
    () => ({
      query,
      matchCase,
      results: found.results,
      searchedQuery: found.searchedQuery,
      currentIndex: found.currentIndex,
      current: found.results[found.currentIndex] ?? null,
      busy,
      setQuery,
      setMatchCase,
      next,
      previous,
      select,
      clear,
    }),
    [query, matchCase, found, busy, setQuery, setMatchCase, next, previous, select, clear],
  );
}

export interface WorkspaceSearches {
  /** The Search tab's: it goes around the ends and searches only through the index. */
  tab: DocumentSearch;
  /** The find dialog's: it stops at the ends and searches the PDF itself for a document without an identity. */
  find: DocumentSearch;
  /** The search whose hits the pages show: the dialog's while it is open, else the tab's. */
  onPages: DocumentSearch;
}

export function useWorkspaceSearches(docId: string | null, fileHash: string, onNavigate: (page: number) => void, findOpen: boolean): WorkspaceSearches {
  const tab = useDocumentSearch({ docId, fileHash, wrap: true, direct: false, onNavigate });
  const find = useDocumentSearch({ docId, fileHash, wrap: false, direct: true, onNavigate });
  return { tab, find, onPages: findOpen ? find : tab };
}
