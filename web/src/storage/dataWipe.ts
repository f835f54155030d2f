import type { LocalDataSummary, WipeResult } from './api';

/** The whole wipe may take this long before the view gives up on it and reloads anyway. */
export const WIPE_TIME_LIMIT_MS = 20000;
/** The dialog's counts are replaced by zeros when they take longer than this. */
export const SUMMARY_TIME_LIMIT_MS = 5000;

export class WipeTimeoutError extends Error {
  constructor(seconds: number) {
    super(`data wipe timed out after ${seconds}s`);
    this.name = 'WipeTimeoutError';
  }
}

function withTimeout<T>(work: Promise<T>, ms: number, onTimeout: () => T | Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<T>((resolve, reject) => {
    timer = setTimeout(() => {
      try {
        resolve(onTimeout());
      } catch (error) {
        reject(error);
      }
    }, ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

export function summaryWithin(summary: Promise<LocalDataSummary>, ms: number = SUMMARY_TIME_LIMIT_MS): Promise<LocalDataSummary> {
  const zeros = { totalAnnotations: 0, cachedDocuments: 0 };
  return withTimeout(
    summary.catch((error: unknown) => {
      console.warn('[DeleteData] Could not count the local data:', error);
      return zeros;
    }),
    ms,
    () => zeros,
  );
}

export function wipeWithin(wipe: Promise<WipeResult>, ms: number = WIPE_TIME_LIMIT_MS): Promise<WipeResult> {
  return withTimeout(wipe, ms, () => {
    throw new WipeTimeoutError(ms / 1000);
  });
}

export interface WipeOutcome {
  /** Shown to the user, if anything. */
  notice: string | null;
  /** Recorded in the diagnostics log. */
  record: { message: string; level: 'info' | 'warning' } | null;
  reloadAfterMs: number;
}

/** What the workspace tells the user and records after a wipe, and when it reloads. */
export function wipeOutcome(outcome: { result: WipeResult } | { error: unknown }): WipeOutcome {
  if ('error' in outcome) {
    if (outcome.error instanceof WipeTimeoutError) {
      return {
        notice: 'Data deletion took too long and was stopped. Some data may remain — the page will reload to clear in-memory state.',
        record: null,
        reloadAfterMs: 2500,
      };
    }
    return { notice: 'Failed to delete data completely. The page will reload to clear in-memory state.', record: null, reloadAfterMs: 1500 };
  }
  const { result } = outcome;
  if (result.success) {
    return {
      notice: null,
      record: {
        message: `Successfully wiped all data: ${result.totalItemsRemoved} items from ${result.clearedStorages.join(', ')}`,
        level: 'info',
      },
      reloadAfterMs: 1000,
    };
  }
  const text = `Data deletion completed with issues: ${result.errors.join(', ')}`;
  return { notice: text, record: { message: text, level: 'warning' }, reloadAfterMs: 1000 };
}

/**
 * What only the page itself can reach: its own web storage, response caches and background
 * workers. The engine's wipe covers everything it keeps; this covers the browser's side.
 */
export async function clearPageStorage(): Promise<void> {
  try {
    window.sessionStorage.clear();
    window.localStorage.clear();
  } catch (error) {
    console.warn('[DeleteData] Could not clear web storage:', error);
  }
  try {
    if ('caches' in window) await Promise.all((await window.caches.keys()).map((name) => window.caches.delete(name)));
  } catch (error) {
    console.warn('[DeleteData] Could not clear response caches:', error);
  }
  try {
    if (navigator.serviceWorker) await Promise.all((await navigator.serviceWorker.getRegistrations()).map((r) => r.unregister()));
  } catch (error) {
    console.warn('[DeleteData] Could not unregister background workers:', error);
  }
}
