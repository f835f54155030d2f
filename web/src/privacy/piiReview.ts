/** The PII tool's review as the engine reports it, and the display rules of its rows. */

export interface PiiRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PiiMatch {
  type: string;
  value: string;
  redactedValue: string;
  page: number;
  confidence: number;
  located: boolean;
  rects: PiiRect[];
}

export interface PiiValueRow {
  value: string;
  located: boolean;
  pages: number[];
  confidence: number;
  subLabel?: string;
  fragments?: string[];
  fragmentOf?: string;
}

export type ChipColor = 'warning' | 'error' | 'info' | 'default';

export interface PiiGroup {
  type: string;
  label: string;
  color: ChipColor;
  values: PiiValueRow[];
}

export interface PiiReview {
  hasPii: boolean;
  riskLevel: string;
  entityCount: number;
  locatedCount: number;
  selected: string[];
  expanded: string[];
  matches: PiiMatch[];
  groups: PiiGroup[];
}

export interface RedactedValue {
  type: string;
  value: string;
  pages: number[];
}

export type Severity = 'error' | 'warning' | 'info' | 'success';

export function riskSeverity(risk: string): Severity {
  if (risk === 'high') return 'error';
  if (risk === 'medium') return 'warning';
  if (risk === 'low') return 'info';
  return 'success';
}

export function foundText(review: PiiReview): string {
  return `Found ${review.entityCount} unique PII item(s) (${review.locatedCount} located in PDF). Risk level:`;
}

/** Located values that are selected: what an apply would redact. */
export function selectedLocatedCount(groups: readonly PiiGroup[], selected: ReadonlySet<string>): number {
  const values = new Set<string>();
  for (const group of groups) for (const row of group.values) if (row.located && selected.has(row.value)) values.add(row.value);
  return values.size;
}

/** "{selected}/{located}" of one category. */
export function groupCount(group: PiiGroup, selected: ReadonlySet<string>): string {
  const located = group.values.filter((row) => row.located);
  return `${located.filter((row) => selected.has(row.value)).length}/${located.length}`;
}

/** "Select All" adds every located value of the category; "Deselect All" removes all of its values. */
export function selectGroup(selected: ReadonlySet<string>, group: PiiGroup, select: boolean): Set<string> {
  const next = new Set(selected);
  for (const row of group.values) {
    if (select && row.located) next.add(row.value);
    if (!select) next.delete(row.value);
  }
  return next;
}

/** Rows in display order: each full name followed by its fragments. */
export function orderedRows(group: PiiGroup): { row: PiiValueRow; fragment: boolean }[] {
  const byValue = new Map(group.values.map((row) => [row.value, row]));
  const out: { row: PiiValueRow; fragment: boolean }[] = [];
  for (const row of group.values) {
    if (row.fragmentOf !== undefined) continue;
    out.push({ row, fragment: false });
    for (const part of row.fragments ?? []) {
      const fragment = byValue.get(part);
      if (fragment) out.push({ row: fragment, fragment: true });
    }
  }
  return out;
}

export function pagesText(row: PiiValueRow): string {
  if (!row.located || row.pages.length === 0) return 'Not located';
  return `${row.pages.length === 1 ? 'Page' : 'Pages'} ${row.pages.join(', ')}`;
}

export function confidenceColor(confidence: number): string {
  if (confidence >= 0.9) return '#2e7d32';
  if (confidence >= 0.7) return '#ed6c02';
  return '#d32f2f';
}

/** The row's second line after the pages: confidence and the warnings that follow it. */
export function rowDetails(row: PiiValueRow): string[] {
  const parts = [`${Math.round(row.confidence * 100)}% confidence`];
  if (row.confidence < 0.7) parts.push('May be false positive');
  if (!row.located) parts.push('Not located in PDF');
  return parts;
}

export function applyItemsLabel(count: number): string {
  return `Apply Redactions (${count} ${count === 1 ? 'Item' : 'Items'})`;
}

export function redactedOnText(pages: readonly number[]): string {
  return `Redacted on ${pages.length > 1 ? 'pages' : 'page'} ${pages.join(', ')}`;
}
