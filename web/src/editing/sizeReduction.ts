/** The texts and rules of the size tools (Reduce Size, Page Tools' Compress). */
import { baseName, formatSize } from './pageOps';

export type PresetKey = 'high' | 'medium' | 'low';

export const PRESETS: readonly { key: PresetKey; label: string }[] = [
  { key: 'high', label: 'High quality (200 DPI, 90%)' },
  { key: 'medium', label: 'Medium (150 DPI, 75%)' },
  { key: 'low', label: 'Low / smallest (100 DPI, 60%)' },
];

export function presetChoiceLabel(preset: { key: PresetKey; label: string }): string {
  return `${preset.key.charAt(0).toUpperCase()}${preset.key.slice(1)} — ${preset.label}`;
}

function pagesWord(count: number): string {
  return count === 1 ? 'page' : 'pages';
}

/** While running, the page being worked on: one past the pages done, at most the last. */
export function reduceButtonLabel(pageCount: number, progress: { done: number; total: number } | null): string {
  if (progress) return `Reducing… page ${Math.min(progress.done + 1, progress.total)} of ${progress.total}`;
  return `Reduce ${pageCount} ${pagesWord(pageCount)}`;
}

/** What a size tool's command answers: the document only when it is smaller than the input. */
export interface SizeResult<Doc> {
  originalBytes: number;
  newBytes: number;
  reduction: number;
  pages: number;
  document: Doc | null;
}

/** "{before} → {after}" and " — {r}% smaller", or " — {r}% larger (source was already compact)". */
export function sizeChangeText(before: number, after: number): { sizes: string; change: string } {
  const sizes = `${formatSize(before)} → ${formatSize(after)}`;
  const percent = before > 0 ? Math.round((Math.abs(before - after) / before) * 100) : 0;
  return after < before
    ? { sizes, change: ` — ${percent}% smaller` }
    : { sizes, change: ` — ${percent}% larger (source was already compact)` };
}

export function reducedCaption(pages: number): string {
  return `${pages} ${pagesWord(pages)} reduced. File downloaded as `;
}

/** "{base}_reduced.pdf", "document" standing in for a missing name. */
export function reducedName(fileName: string | null | undefined): string {
  const base = fileName ? baseName(fileName) : '';
  return `${base === '' ? 'document' : base}_reduced.pdf`;
}
