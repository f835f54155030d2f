/**
 * Edit Text's rules that live in the view: pending edits, the screen font of a run, and the texts
 * of the results box. Finding and replacing the runs in the content stream is the engine's
 * (editor.textItems, editor.editTextInline).
 */
import { invoke } from '../bridge';
import type { EditedDoc } from './api';

/** The page is drawn at this scale and the items' boxes are given for it. */
export const INLINE_SCALE = 1.5;

export interface TextItem {
  index: number;
  str: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fontSize: number;
  fontName: string;
}

export interface PageItems {
  width: number;
  height: number;
  items: TextItem[];
}

export function textItems(blob: string, page: number): Promise<PageItems> {
  return invoke<PageItems>('editor.textItems', { blob, page, scale: INLINE_SCALE });
}

export interface PendingEdit {
  page: number;
  originalText: string;
  newText: string;
}

export type PendingEdits = Readonly<Record<string, PendingEdit>>;

export function pendingKey(page: number, index: number): string {
  return `${page}:${index}`;
}

/** Commits typed text: equal to the run's string it drops the pending edit, else stores it. */
export function commitEdit(pending: PendingEdits, page: number, item: TextItem, typed: string): PendingEdits {
  const key = pendingKey(page, item.index);
  const { [key]: _dropped, ...rest } = pending;
  if (typed === item.str) return rest;
  return { ...rest, [key]: { page, originalText: item.str, newText: typed } };
}

export function revertEdit(pending: PendingEdits, page: number, index: number): PendingEdits {
  const { [pendingKey(page, index)]: _dropped, ...rest } = pending;
  return rest;
}

/** The CSS font stack guessed from a run's font name. */
export function runScreenFont(fontName: string): string {
  const name = fontName.toLowerCase();
  if (name.includes('times') || name.includes('serif')) return '"Times New Roman", Times, serif';
  if (name.includes('courier') || name.includes('mono')) return '"Courier New", Courier, monospace';
  return 'Helvetica, Arial, sans-serif';
}

export type EditStatus = 'applied' | 'ambiguous' | 'not-found' | 'unsupported';

export interface EditResult {
  page: number;
  originalText: string;
  newText: string;
  status: EditStatus;
  message?: string;
  appliedText?: string;
  untranslatableChars?: string[];
}

export interface InlineSave {
  results: EditResult[];
  document: EditedDoc | null;
}

export function editTextInline(blob: string, edits: readonly PendingEdit[], name: string): Promise<InlineSave> {
  return invoke<InlineSave>('editor.editTextInline', { blob, name, edits });
}

export function inlineEditName(fileName: string): string {
  return `${fileName.replace(/\.pdf$/i, '')}_inline-edited.pdf`;
}

export function saveButtonLabel(count: number): string {
  return `Save ${count} ${count === 1 ? 'edit' : 'edits'} to PDF`;
}

export function pendingChipLabel(count: number): string {
  return `${count} pending ${count === 1 ? 'edit' : 'edits'}`;
}

export const NOTHING_APPLIED =
  "No edits could be applied — see the per-edit messages below. Most failures mean the PDF uses CID fonts or hex-string text operands, which v1 doesn't support. Use Edit Region as a fallback.";

export type ResultsSeverity = 'success' | 'warning' | 'error';

export function resultsSeverity(results: readonly EditResult[]): ResultsSeverity {
  const applied = results.filter((r) => r.status === 'applied').length;
  if (applied === results.length) return 'success';
  return applied > 0 ? 'warning' : 'error';
}

export function resultsHeading(results: readonly EditResult[]): string {
  const applied = results.filter((r) => r.status === 'applied').length;
  return `${applied} of ${results.length} ${results.length === 1 ? 'edit' : 'edits'} applied`;
}

export function resultLine(result: EditResult): string {
  const mark = result.status === 'applied' ? '✓' : '✗';
  const shown = result.appliedText ?? result.newText;
  const message = result.message ? ` — ${result.message}` : '';
  return `${mark} "${result.originalText}" → "${shown}"${message}`;
}

/** The note when the saved text differs from what was typed; null when it does not. */
export function convertedNote(result: EditResult): string | null {
  if (result.appliedText === undefined || result.appliedText === result.newText) return null;
  return `↳ Auto-converted smart quotes / dashes / etc. to ASCII so they render in the page's original font. You typed: "${result.newText}"`;
}

function codeOf(char: string): string {
  return `U+${(char.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, '0')}`;
}

/** The warning about characters outside printable ASCII; null when none remain. */
export function nonAsciiWarning(result: EditResult): string | null {
  const chars = result.untranslatableChars ?? [];
  if (chars.length === 0) return null;
  const listed = chars.map((c) => `"${c}" ${codeOf(c)}`).join(', ');
  return `⚠ Non-ASCII characters left after normalization (${listed}) — these may not render if the original font subset doesn't include them. Font-subset embedding lands in a later phase.`;
}
