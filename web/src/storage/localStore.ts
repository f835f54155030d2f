import { hasEngine, invoke } from '../bridge';

/**
 * Local key-value storage. The engine owns the store; the page keeps a copy loaded once at start,
 * reads it synchronously and writes through to the engine. Without an engine (plain web, unit
 * tests) it is the browser's localStorage.
 */
let mirror: Map<string, string> | null = null;

/** Loads the engine's key-value store into the page. Call once before rendering. */
export async function loadStoreMirror(): Promise<void> {
  if (!hasEngine()) {
    mirror = null;
    return;
  }
  try {
    const all = await invoke<Record<string, unknown>>('kv.getAll');
    const copy = new Map<string, string>();
    for (const [key, value] of Object.entries(all ?? {})) {
      if (typeof value === 'string') copy.set(key, value);
    }
    mirror = copy;
  } catch (error) {
    console.warn('[localStore] Could not load the engine key-value store; using browser storage:', error);
    mirror = null;
  }
}

/**
 * Writes are sent one after another: the engine runs commands on a worker pool, so two writes of
 * the same key sent at once could land in either order and leave the older value stored.
 */
let pendingWrites: Promise<void> = Promise.resolve();

function writeThrough(command: 'kv.set' | 'kv.remove', args: Record<string, string>): void {
  pendingWrites = pendingWrites
    .then(() => invoke(command, args))
    .then(
      () => undefined,
      (error: unknown) => {
        console.error(`[localStore] ${command} failed for "${args.key}":`, error);
      },
    );
}

/** Resolves once every write issued so far has been answered by the engine. */
export function storeWritesSettled(): Promise<void> {
  return pendingWrites;
}

export const localStore = {
  getItem(key: string): string | null {
    if (mirror) return mirror.get(key) ?? null;
    return window.localStorage.getItem(key);
  },

  setItem(key: string, value: string): void {
    if (mirror) {
      mirror.set(key, value);
      writeThrough('kv.set', { key, value });
      return;
    }
    window.localStorage.setItem(key, value);
  },

  removeItem(key: string): void {
    if (mirror) {
      mirror.delete(key);
      writeThrough('kv.remove', { key });
      return;
    }
    window.localStorage.removeItem(key);
  },
};

export type KeyValueStore = typeof localStore;
