import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import type { SearchResult } from './searchApi';
import { hit, stubSearchEngine } from './searchEngineStub';
import { useSearchHighlights } from './useSearchHighlights';

afterEach(cleanup);

interface Props {
  docId: string;
  results: readonly SearchResult[];
  current: number;
  pages: readonly number[];
}

describe('search hits on the pages', () => {
  it('asks once for each shown page with hits, marks the current hit, and asks again only for new hits or a new document', async () => {
    const engine = stubSearchEngine();
    const asked = () => engine.calls.map((call) => `${String(call.args.docId)}:${String(call.args.page)}:${JSON.stringify(call.args.ranges)}`);
    const results = [hit(2, 'fee one', 0, 3), hit(3, 'fee two', 0, 3), hit(2, 'and fee', 4, 3), hit(7, 'fee', 0, 3)];
    const initial: Props = { docId: 'd1', results, current: 0, pages: [1, 2, 3] };
    const { result, rerender } = renderHook((props: Props) => useSearchHighlights(props.docId, props.results, props.current, props.pages), {
      initialProps: initial,
    });
    await waitFor(() => expect(result.current.size).toBe(2));
    expect(asked()).toEqual(['d1:2:[[100,103],[104,107]]', 'd1:3:[[100,103]]']);
    // The current hit comes last, drawn over the others.
    expect(result.current.get(2)).toEqual([
      { quads: [[104, 0, 107, 0, 107, 10, 104, 10]], current: false },
      { quads: [[100, 0, 103, 0, 103, 10, 100, 10]], current: true },
    ]);

    rerender({ ...initial, current: 1 });
    expect(result.current.get(3)?.[0]?.current).toBe(true);
    expect(result.current.get(2)?.every((h) => !h.current)).toBe(true);

    rerender({ ...initial, current: 1, pages: [6, 7] });
    await waitFor(() => expect(result.current.has(7)).toBe(true));
    rerender({ ...initial, current: 1, pages: [2, 3] });
    expect(result.current.size).toBe(2);
    expect(asked()).toHaveLength(3);

    // Another search with other hits on page 2; then another document.
    const narrower = [hit(2, 'and fee', 4, 3)];
    rerender({ ...initial, results: narrower });
    await waitFor(() => expect(result.current.get(2)).toHaveLength(1));
    rerender({ ...initial, docId: 'd2', results: narrower });
    await waitFor(() => expect(asked()).toHaveLength(5));
    expect(asked().slice(3)).toEqual(['d1:2:[[104,107]]', 'd2:2:[[104,107]]']);

    rerender({ ...initial, docId: 'd2', results: [] });
    expect(result.current.size).toBe(0);
  });
});
