import { act } from '@testing-library/react';
import { vi } from 'vitest';
import type { SearchResult } from './searchApi';

export interface SearchCall {
  command: string;
  args: Record<string, unknown>;
}

/** A hit on `pageNumber` whose excerpt is `context` with the query marked at `at`. */
export function hit(pageNumber: number, context: string, at: number, length: number): SearchResult {
  return {
    pageNumber,
    text: context.slice(at, at + length),
    charStart: 100 + at,
    charEnd: 100 + at + length,
    context,
    before: context.slice(0, at),
    after: context.slice(at + length),
    contextMarks: [[at, at + length]],
  };
}

/**
 * The engine's search commands, answered through `fetch` (the view's only way to the engine):
 * `answer` gives each query's hits (a promise holds the answer back), or throws to make the command
 * fail; a page's highlights are one quad per range.
 */
export function stubSearchEngine(answer: (command: string, args: Record<string, unknown>) => SearchResult[] | Promise<SearchResult[]> = () => []) {
  const calls: SearchCall[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = String(url).replace(/^\/ipc\//, '');
      const args = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ command, args });
      if (command === 'search.highlights') {
        // One quad per range, its x running over the range's offsets.
        const ranges = args.ranges as [number, number][];
        return new Response(JSON.stringify({ boxes: ranges.map(([start, end]) => [[start, 0, end, 0, end, 10, start, 10]]) }));
      }
      if (command !== 'search.find' && command !== 'search.direct') {
        return new Response(JSON.stringify({ error: `Command not permitted: ${command}` }), { status: 403 });
      }
      try {
        const results = await answer(command, args);
        return new Response(JSON.stringify(command === 'search.find' ? { indexed: true, results } : { results }));
      } catch (error) {
        return new Response(JSON.stringify({ error: (error as Error).message }), { status: 422 });
      }
    }),
  );
  return {
    calls,
    queries: (command = 'search.find') => calls.filter((call) => call.command === command).map((call) => call.args.query),
  };
}

/** A turn of Node's event loop, which the fake clock leaves alone (it fakes only timeouts). */
const nextTurn = () => new Promise<void>((resolve) => (globalThis as unknown as { setImmediate: (done: () => void) => void }).setImmediate(resolve));

/** Runs the fake clock (`vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })`), then lets the engine's answers arrive. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await nextTurn();
  });
}
