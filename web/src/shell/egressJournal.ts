import { invoke } from '../bridge';

/** One request that left this machine, as the engine's egress journal records it. */
export interface EgressEntry {
  /** The journal's row number. */
  id?: number;
  /** When it started, ms since the epoch. */
  time: number;
  method: string;
  scheme: string;
  /** With the port when one was given. */
  host: string;
  /** Without the query. */
  path: string;
  /** The part of Kelvra that asked ("ai.chat", "models.provider-list", …). */
  feature: string;
  /** HTTP status; 0 when no response arrived. */
  status: number;
  /** "ok" when a response arrived, else "failed" or "cancelled". */
  outcome: string;
  bytesSent: number;
  bytesReceived: number;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

/** One journal entry as the engine sent it, or null when it is not an entry with a time. */
export function toEgressEntry(item: unknown): EgressEntry | null {
  if (typeof item !== 'object' || item === null) return null;
  const e = item as Record<string, unknown>;
  if (typeof e.time !== 'number' || !Number.isFinite(e.time)) return null;
  return {
    ...(typeof e.id === 'number' ? { id: e.id } : {}),
    time: e.time,
    method: text(e.method),
    scheme: text(e.scheme),
    host: text(e.host),
    path: text(e.path),
    feature: text(e.feature),
    status: count(e.status),
    outcome: text(e.outcome),
    bytesSent: count(e.bytesSent),
    bytesReceived: count(e.bytesReceived),
  };
}

/**
 * The `egress.list` result (oldest first) as table rows, newest first. Anything that is not an
 * entry with a time is left out rather than shown half empty.
 */
export function egressRows(raw: unknown): EgressEntry[] {
  if (!Array.isArray(raw)) return [];
  const rows: EgressEntry[] = [];
  for (const item of raw) {
    const row = toEgressEntry(item);
    if (row) rows.push(row);
  }
  // The journal's order is the order requests started, which a clock change cannot disturb.
  return rows.reverse();
}

/** "https://host:port/path". */
export function destination(entry: EgressEntry): string {
  return `${entry.scheme}://${entry.host}${entry.path}`;
}

/** The HTTP status when a response arrived, else "failed" or "cancelled". */
export function resultLabel(entry: EgressEntry): string {
  return entry.outcome === 'ok' ? String(entry.status) : entry.outcome || 'unknown';
}

/** "0 B", "512 B", "1.5 KB", "2.3 MB": a byte count at a glance. */
export function formatTransferSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const units = ['KB', 'MB', 'GB'] as const;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

export async function loadEgressJournal(): Promise<EgressEntry[]> {
  return egressRows(await invoke('egress.list'));
}
