import { invoke } from '../bridge';

/** A [start, end) range of UTF-16 code units. */
export type TextRange = [number, number];

/** One hit of a search in the current document. */
export interface SearchResult {
  pageNumber: number;
  /** The matched text as it stands in the page text. */
  text: string;
  /** Offsets of the hit in the page text. */
  charStart: number;
  charEnd: number;
  /** The excerpt around the hit (the Search tab's line). */
  context: string;
  /** The excerpt before and after the hit (the find dialog's line). */
  before: string;
  after: string;
  /** Every case-insensitive occurrence of the query in `context`. */
  contextMarks: TextRange[];
}

/** A quad of glyph boxes: lower-left, lower-right, upper-right, upper-left corners in PDF user space. */
export type Quad = number[];

const number = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const string = (value: unknown): string => (typeof value === 'string' ? value : '');

function isRange(value: unknown): value is TextRange {
  return Array.isArray(value) && value.length === 2 && value.every((n) => typeof n === 'number' && Number.isFinite(n));
}

function toResult(value: unknown): SearchResult | null {
  const raw = value as Record<string, unknown> | null;
  if (!raw || typeof raw !== 'object' || typeof raw.pageNumber !== 'number' || !(raw.pageNumber >= 1)) return null;
  const text = string(raw.text);
  const before = string(raw.before);
  const after = string(raw.after);
  const hasContext = typeof raw.context === 'string';
  return {
    pageNumber: Math.floor(raw.pageNumber),
    text,
    charStart: number(raw.charStart),
    charEnd: number(raw.charEnd),
    // A hit without its own excerpt (the direct search's) shows its two sides around the match.
    context: hasContext ? string(raw.context) : before + text + after,
    before,
    after,
    contextMarks: Array.isArray(raw.contextMarks)
      ? raw.contextMarks.filter(isRange)
      : hasContext
        ? []
        : [[before.length, before.length + text.length]],
  };
}

function toResults(value: unknown): SearchResult[] {
  const results = (value as { results?: unknown } | null)?.results;
  return Array.isArray(results) ? results.map(toResult).filter((r): r is SearchResult => r !== null) : [];
}

/** Searches a document by its identity, through its search index (built on first use). */
export async function findInDocument(fileHash: string, query: string): Promise<SearchResult[]> {
  return toResults(await invoke<unknown>('search.find', { fileHash, query }));
}

/** Searches the open PDF's own text: only for a document without an identity. */
export async function searchPdfText(docId: string, query: string, matchCase: boolean): Promise<SearchResult[]> {
  try {
    return toResults(await invoke<unknown>('search.direct', { docId, query, matchCase }));
  } catch (error) {
    console.error('PDF search failed:', error);
    throw new Error(`Failed to search PDF: ${error instanceof Error ? error.message : String(error)}`);
  }
}

function isQuad(value: unknown): value is Quad {
  return Array.isArray(value) && value.length === 8 && value.every((n) => typeof n === 'number' && Number.isFinite(n));
}

/** The glyph quads of each range of one page, in the order of `ranges`. */
export async function searchHighlights(docId: string, page: number, ranges: readonly TextRange[]): Promise<Quad[][]> {
  const result = await invoke<{ boxes?: unknown } | null>('search.highlights', { docId, page, ranges });
  const boxes = Array.isArray(result?.boxes) ? result.boxes : [];
  return ranges.map((_, index) => {
    const quads: unknown = boxes[index];
    return Array.isArray(quads) ? quads.filter(isQuad) : [];
  });
}
