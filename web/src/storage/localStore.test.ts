import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadStoreMirror, localStore, storeWritesSettled } from './localStore';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** The engine's /ipc surface with a key-value table; each answer can be held until released. */
function stubEngine(initial: Record<string, unknown>) {
  const calls: Call[] = [];
  const held: Array<() => void> = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = String(url).replace(/^\/ipc\//, '');
      calls.push({ command, args: JSON.parse(String(init.body)) });
      if (command === 'kv.getAll') return new Response(JSON.stringify(initial));
      await new Promise<void>((resolve) => held.push(resolve));
      return new Response('null');
    }),
  );
  return { calls, held };
}

beforeEach(() => window.localStorage.clear());

afterEach(async () => {
  delete window.__KELVRA_SERVE__;
  await loadStoreMirror();
  vi.restoreAllMocks();
});

describe('localStore', () => {
  it('reads the engine copy synchronously and writes through in order', async () => {
    window.__KELVRA_SERVE__ = true;
    const { calls, held } = stubEngine({ kelvra_theme: 'dark', broken: 5 });
    await loadStoreMirror();

    expect(localStore.getItem('kelvra_theme')).toBe('dark');
    expect(localStore.getItem('broken')).toBeNull();

    localStore.setItem('kelvra_theme', 'light');
    localStore.removeItem('kelvra_theme');
    expect(localStore.getItem('kelvra_theme')).toBeNull();
    expect(window.localStorage.length).toBe(0);

    // The second write waits for the engine to answer the first.
    await vi.waitFor(() => expect(held).toHaveLength(1));
    expect(calls.slice(1)).toEqual([{ command: 'kv.set', args: { key: 'kelvra_theme', value: 'light' } }]);
    held[0]?.();
    await vi.waitFor(() => expect(held).toHaveLength(2));
    expect(calls[2]).toEqual({ command: 'kv.remove', args: { key: 'kelvra_theme' } });
    held[1]?.();
    await storeWritesSettled();
  });

  it('a failed write is logged and later writes still go out', async () => {
    window.__KELVRA_SERVE__ = true;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init: RequestInit) => {
        calls.push(String(init.body));
        if (String(url).endsWith('kv.getAll')) return new Response('{}');
        if (String(init.body).includes('"a"')) return new Response('{"error":"disk full"}', { status: 500 });
        return new Response('null');
      }),
    );
    await loadStoreMirror();
    localStore.setItem('a', '1');
    localStore.setItem('b', '2');
    await storeWritesSettled();
    expect(calls).toHaveLength(3);
    expect(error).toHaveBeenCalledWith('[localStore] kv.set failed for "a":', expect.objectContaining({ message: 'disk full' }));
    expect(localStore.getItem('a')).toBe('1');
  });

  it.each([
    ['no engine', false],
    ['an engine whose store cannot be read', true],
  ])('with %s it is the browser storage', async (_, serve) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    if (serve) window.__KELVRA_SERVE__ = true;
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"error":"Something went wrong"}', { status: 500 })));
    window.localStorage.setItem('kelvra_dev_mode', 'true');
    await loadStoreMirror();
    expect(localStore.getItem('kelvra_dev_mode')).toBe('true');
    localStore.setItem('k', 'v');
    expect(window.localStorage.getItem('k')).toBe('v');
  });
});
