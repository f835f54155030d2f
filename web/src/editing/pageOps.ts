/**
 * The rules of the page tools that live in the view: result names, the split preview, merge
 * readiness, reorder moves and the texts the tools show. The engine does the PDF work.
 */

/** A file name without a final ".pdf" (any letter case). */
export function baseName(name: string): string {
  return name.replace(/\.pdf$/i, '');
}

export function pagesLabel(count: number): string {
  return `${count} ${count === 1 ? 'page' : 'pages'}`;
}

/** "{n} B" below 1 KiB, "{x} KB" below 1 MiB, "{x} MB" otherwise, one decimal. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** A whole number typed into a field, or null ("3", " 12 ", "-1"; not "", "2.5", "4a"). */
export function wholeNumber(text: string): number | null {
  return /^\s*-?\d+\s*$/.test(text) ? Number(text) : null;
}

// ---- split -------------------------------------------------------------------------------------

export type SplitMode = 'range' | 'chunks' | 'individual';

export interface SplitFields {
  mode: SplitMode;
  start: string;
  end: string;
  chunkSize: string;
}

export interface SplitPreview {
  valid: boolean;
  /** The validation line: what the split will create, or why it cannot run. */
  line: string;
  /** Shown beside a valid line when a split makes very many files. */
  warning: string | null;
}

const INDIVIDUAL_WARNING_ABOVE = 50;

function filesLabel(count: number): string {
  return `Will create ${count} PDF ${count === 1 ? 'file' : 'files'}`;
}

export function splitPreview(fields: SplitFields, pageCount: number): SplitPreview {
  const invalid = (line: string): SplitPreview => ({ valid: false, line, warning: null });
  const n = pageCount;
  if (fields.mode === 'range') {
    const start = wholeNumber(fields.start);
    const end = wholeNumber(fields.end);
    if (start === null || end === null) return invalid('Please enter valid page numbers');
    if (start < 1 || start > n) return invalid(`Start page must be between 1 and ${n}`);
    if (end < 1 || end > n) return invalid(`End page must be between 1 and ${n}`);
    if (start > end) return invalid('Start page must be less than or equal to end page');
    const k = end - start + 1;
    return { valid: true, line: `Will create 1 PDF with ${k} ${k === 1 ? 'page' : 'pages'}`, warning: null };
  }
  if (fields.mode === 'chunks') {
    const size = wholeNumber(fields.chunkSize);
    if (size === null || size < 1) return invalid('Please enter a valid number of pages per chunk');
    if (size > n) return invalid(`Chunk size cannot exceed ${n} pages`);
    return { valid: true, line: filesLabel(Math.ceil(n / size)), warning: null };
  }
  return {
    valid: true,
    line: filesLabel(n),
    warning:
      n > INDIVIDUAL_WARNING_ABOVE
        ? `This will create ${n} separate files. Consider using "Split into chunks" for large documents.`
        : null,
  };
}

export interface PageRange {
  start: number;
  end: number;
}

/** 1..size, size+1..2·size, …, the last range ending at the last page. */
export function chunkRanges(pageCount: number, size: number): PageRange[] {
  const ranges: PageRange[] = [];
  for (let start = 1; start <= pageCount; start += size) ranges.push({ start, end: Math.min(start + size - 1, pageCount) });
  return ranges;
}

export type SplitPlan =
  | { kind: 'range'; pages: number[]; name: string }
  | { kind: 'chunks'; ranges: PageRange[]; names: string[]; zipName: string }
  | { kind: 'individual'; names: string[]; zipName: string };

/** What a valid split asks of the engine and the names it downloads under; null while invalid. */
export function splitPlan(fields: SplitFields, pageCount: number, fileName: string): SplitPlan | null {
  if (!splitPreview(fields, pageCount).valid) return null;
  const base = baseName(fileName);
  if (fields.mode === 'range') {
    const start = Number(fields.start);
    const end = Number(fields.end);
    const pages = Array.from({ length: end - start + 1 }, (_, i) => start + i);
    return { kind: 'range', pages, name: `${base}_pages_${start}-${end}.pdf` };
  }
  if (fields.mode === 'chunks') {
    const ranges = chunkRanges(pageCount, Number(fields.chunkSize));
    return {
      kind: 'chunks',
      ranges,
      names: ranges.map((r, i) => `${base}_part${i + 1}_pages_${r.start}-${r.end}.pdf`),
      zipName: `${base}_split.zip`,
    };
  }
  return {
    kind: 'individual',
    names: Array.from({ length: pageCount }, (_, i) => `${base}_page_${i + 1}.pdf`),
    zipName: `${base}_pages.zip`,
  };
}

// ---- merge -------------------------------------------------------------------------------------

export interface MergeSituation {
  hasWorkingFile: boolean;
  /** The "Include" choice for the working file. */
  include: boolean;
  addedCount: number;
}

/** Whether "Merge PDFs" is enabled, and otherwise the hint that says what is missing. */
export function mergeReadiness({ hasWorkingFile, include, addedCount }: MergeSituation): { enabled: boolean; hint: string | null } {
  const included = include && hasWorkingFile;
  const enabled = included ? addedCount >= 1 : addedCount >= 2;
  if (enabled) return { enabled, hint: null };
  if (!hasWorkingFile && addedCount < 2) return { enabled, hint: 'Add at least 2 PDFs to merge' };
  if (included && addedCount === 0) return { enabled, hint: 'Add at least 1 PDF to merge with the current document' };
  return { enabled, hint: 'Add at least 2 PDFs to merge, or include the current document' };
}

/** The reason a merge cannot start, checked in this order; null when it can. */
export function mergeBlocker({ hasWorkingFile, include, addedCount }: MergeSituation): string | null {
  if (!hasWorkingFile && addedCount === 0) return 'No files to merge';
  if (!include && addedCount === 0) return 'No files to merge. Either include the current document or add files.';
  if (include && !hasWorkingFile) return 'No current document loaded';
  return null;
}

export type MergeOrder = 'current-first' | 'added-first';

export function mergeInputs<T>(order: MergeOrder, working: T | null, added: readonly T[]): T[] {
  if (working === null) return [...added];
  return order === 'current-first' ? [working, ...added] : [...added, working];
}

export function mergedName(workingName: string | null): string {
  return `${workingName === null ? 'merged' : baseName(workingName)}_merged.pdf`;
}

/** The identifier of an added file: its name, the time and nine random base-36 characters. */
export function addedFileId(name: string, now = Date.now(), random = Math.random): string {
  let suffix = '';
  while (suffix.length < 9) suffix += Math.floor(random() * 36).toString(36);
  return `${name}-${now}-${suffix}`;
}

export function loadFailedMessage(name: string): string {
  return `Failed to load "${name}". Make sure it's a valid PDF.`;
}

/** Swaps an entry with its neighbour (`by` = -1 up, +1 down); a move past either end changes nothing. */
export function swapWithNeighbour<T>(list: readonly T[], index: number, by: -1 | 1): T[] {
  const other = index + by;
  if (index < 0 || index >= list.length || other < 0 || other >= list.length) return [...list];
  const next = [...list];
  [next[index], next[other]] = [next[other] as T, next[index] as T];
  return next;
}

/** Takes the entry at `from` out of the list and puts it in at `to`. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= list.length || to < 0 || to >= list.length) return [...list];
  const next = [...list];
  const [entry] = next.splice(from, 1);
  next.splice(to, 0, entry as T);
  return next;
}

// ---- reorder -----------------------------------------------------------------------------------

export interface ReorderEntry {
  /** 0-based place in the document when the list was built. */
  index: number;
  /** 1-based page number in that document. */
  page: number;
}

export function initialOrder(pageCount: number): ReorderEntry[] {
  return Array.from({ length: pageCount }, (_, i) => ({ index: i, page: i + 1 }));
}

export function orderChanged(list: readonly ReorderEntry[]): boolean {
  return list.some((entry, position) => entry.index !== position);
}

export function orderInfoLine(list: readonly ReorderEntry[]): string {
  return `New page order: ${list.map((entry) => entry.page).join(' → ')}`;
}

// ---- page tools --------------------------------------------------------------------------------

export const MAX_COUNT = 10;

/** A count field: not a number becomes 1; values are kept within 1..10. */
export function clampCount(value: string | number): number {
  const n = typeof value === 'number' ? value : parseInt(value, 10);
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX_COUNT, Math.max(1, Math.trunc(n)));
}

/** A page field: kept within 1..pageCount (a page count of 0 still leaves page 1). */
export function clampPage(value: string | number, pageCount: number): number {
  const n = typeof value === 'number' ? value : parseInt(value, 10);
  if (!Number.isFinite(n)) return 1;
  return Math.min(Math.max(1, pageCount), Math.max(1, Math.trunc(n)));
}

export type InsertPosition = 'before' | 'after';

/** The 0-based place the blank pages go to. */
export function insertIndex(page: number, position: InsertPosition): number {
  return position === 'before' ? page - 1 : page;
}

export function compressedText(before: number, after: number): string {
  const reduction = before > 0 ? ((before - after) / before) * 100 : 0;
  return `Compressed: ${formatSize(before)} → ${formatSize(after)} (${reduction.toFixed(1)}% reduction)`;
}

export type RotateAngle = 90 | 180 | 270;
export type RotateScope = 'selected' | 'all';

export function rotateResult(fileName: string, angle: RotateAngle, scope: RotateScope, page: number): { name: string; success: string } {
  const base = baseName(fileName);
  return scope === 'all'
    ? { name: `${base}_all_rotated.pdf`, success: `Rotated all pages by ${angle} degrees` }
    : { name: `${base}_page${page}_rotated.pdf`, success: `Rotated page ${page} by ${angle} degrees` };
}

// ---- single-page actions from the page list ----------------------------------------------------

export type PageAction = 'rotate' | 'extract' | 'delete';

export function pageActionFileName(fileName: string, action: PageAction, page: number): string {
  const base = baseName(fileName);
  if (action === 'rotate') return `${base}_rotated.pdf`;
  if (action === 'extract') return `${base}_page${page}.pdf`;
  return `${base}_modified.pdf`;
}

export function pageActionFailure(action: PageAction, error: unknown): string {
  const message = error instanceof Error && error.message ? error.message : 'Unknown error';
  return `Failed to ${action} page: ${message}`;
}

/** An error's own text, or the tool's fallback when it has none. */
export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
