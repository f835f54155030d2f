import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { SearchPanel } from './SearchPanel';
import { advance, hit, stubSearchEngine } from './searchEngineStub';
import { useDocumentSearch } from './useDocumentSearch';

function Harness({ docId = 'd1', fileHash = 'h1', onNavigate }: { docId?: string; fileHash?: string; onNavigate: (page: number) => void }) {
  const search = useDocumentSearch({ docId, fileHash, wrap: true, direct: false, onNavigate });
  return <SearchPanel search={search} />;
}

const FEE_HITS = [
  hit(2, 'the fee is due on receipt', 4, 3),
  hit(5, 'Fee schedule: a fee per page', 0, 3),
  hit(9, 'no fees apply', 3, 3),
];

const field = () => screen.getByRole('textbox', { name: 'Search in PDF' });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const position = () => screen.queryByText(/^\d+ of \d+ matches$/)?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Search tab', () => {
  it('searches 300 ms after the last keystroke, with a spinner meanwhile, and goes to the first hit', async () => {
    const engine = stubSearchEngine((_, args) => (args.query === 'fee' ? FEE_HITS : []));
    const onNavigate = vi.fn();
    render(<Harness onNavigate={onNavigate} />);
    expect(field().getAttribute('placeholder')).toBe('Search in PDF...');
    expect(screen.getByText('Press Escape to clear')).toBeTruthy();
    expect(screen.getByText('Search PDF')).toBeTruthy();
    expect(screen.getByText('Enter keywords to search through the document.')).toBeTruthy();
    expect(screen.getByText('Quick tip:')).toBeTruthy();

    type('f');
    await advance(200);
    type('fe');
    await advance(200);
    type('fee');
    expect(screen.getByLabelText('Searching')).toBeTruthy();
    await advance(299);
    expect(engine.calls).toEqual([]);
    await advance(1);
    expect(engine.calls).toEqual([{ command: 'search.find', args: { fileHash: 'h1', query: 'fee' } }]);

    expect(screen.queryByLabelText('Searching')).toBeNull();
    expect(screen.getByText('Search Results')).toBeTruthy();
    expect(screen.getByText('3 matches found')).toBeTruthy();
    expect(position()).toBe('1 of 3 matches');
    expect(onNavigate.mock.calls).toEqual([[2]]);
    const items = within(screen.getByRole('list', { name: 'Search results' })).getAllByRole('button');
    expect(items.map((item) => within(item).getByText(/^Page \d+$/).textContent)).toEqual(['Page 2', 'Page 5', 'Page 9']);
    expect(within(items[0] as HTMLElement).getByText('Current')).toBeTruthy();
    expect([...document.querySelectorAll('mark')].map((mark) => mark.textContent)).toEqual(['fee', 'Fee', 'fee']);

    fireEvent.click(items[2] as HTMLElement);
    expect(onNavigate).toHaveBeenLastCalledWith(9);
    expect(position()).toBe('3 of 3 matches');
    expect(within(items[2] as HTMLElement).getByText('Current')).toBeTruthy();
    expect(screen.getAllByText('Current')).toHaveLength(1);
  });

  it('steps with Enter, F3 and Ctrl/Cmd+G around both ends, and Escape clears and leaves the field', async () => {
    const engine = stubSearchEngine(() => FEE_HITS);
    const onNavigate = vi.fn();
    render(<Harness onNavigate={onNavigate} />);
    field().focus();
    type('fee');
    await advance(300);

    const steps: [Partial<KeyboardEventInit>, string, number][] = [
      [{ key: 'Enter' }, '2 of 3 matches', 5],
      [{ key: 'Enter', shiftKey: true }, '1 of 3 matches', 2],
      [{ key: 'Enter', shiftKey: true }, '3 of 3 matches', 9],
      [{ key: 'Enter' }, '1 of 3 matches', 2],
      [{ key: 'F3' }, '2 of 3 matches', 5],
      [{ key: 'F3', shiftKey: true }, '1 of 3 matches', 2],
      [{ key: 'g', ctrlKey: true }, '2 of 3 matches', 5],
      [{ key: 'G', metaKey: true, shiftKey: true }, '1 of 3 matches', 2],
    ];
    for (const [keys, expected, page] of steps) {
      fireEvent.keyDown(field(), keys);
      expect([JSON.stringify(keys), position()]).toEqual([JSON.stringify(keys), expected]);
      expect(onNavigate).toHaveBeenLastCalledWith(page);
    }
    fireEvent.click(screen.getByRole('button', { name: 'Previous (Shift+Enter)' }));
    expect(position()).toBe('3 of 3 matches');
    fireEvent.click(screen.getByRole('button', { name: 'Next (Enter)' }));
    expect(position()).toBe('1 of 3 matches');

    fireEvent.keyDown(field(), { key: 'Escape' });
    expect((field() as HTMLInputElement).value).toBe('');
    expect(document.activeElement).not.toBe(field());
    expect(screen.queryByText('Search Results')).toBeNull();
    expect(screen.getByText('Search PDF')).toBeTruthy();
    await advance(300);
    expect(engine.queries()).toEqual(['fee']);
  });

  it('clears at once on a blank query, cancelling the pending search, and drops answers to older queries', async () => {
    let releaseSlow: () => void = () => {};
    const slow = new Promise<void>((resolve) => (releaseSlow = resolve));
    const engine = stubSearchEngine(async (_, args) => {
      if (args.query === 'slow') await slow;
      return args.query === 'slow' ? [hit(7, 'a slow answer', 2, 4)] : FEE_HITS;
    });
    const onNavigate = vi.fn();
    render(<Harness onNavigate={onNavigate} />);
    type('slow');
    await advance(300);
    type('fee');
    await advance(300);
    releaseSlow();
    await advance(0);
    expect(engine.queries()).toEqual(['slow', 'fee']);
    expect(screen.getByText('3 matches found')).toBeTruthy();
    expect(onNavigate.mock.calls).toEqual([[2]]);

    type('feed');
    await advance(100);
    type('   ');
    expect(screen.queryByText('Search Results')).toBeNull();
    expect(screen.queryByLabelText('Searching')).toBeNull();
    await advance(300);
    expect(engine.queries()).toEqual(['slow', 'fee']);

    // "Clear search" empties the field and the list too.
    type('fee');
    await advance(300);
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect((field() as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Search Results')).toBeNull();
  });

  it('shows no matches for an empty answer, a failure, and a document without an identity', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const engine = stubSearchEngine((_, args) => {
      if (args.query === 'boom') throw new Error('index unavailable');
      return args.query === 'once' ? [hit(4, 'only once here', 0, 4)] : [];
    });
    const { rerender } = render(<Harness onNavigate={() => {}} />);
    type('zzz');
    await advance(300);
    expect(screen.getByText('No Matches Found')).toBeTruthy();
    expect(screen.getByText('No matches found for "zzz". Try different keywords or check spelling.')).toBeTruthy();

    type('boom');
    await advance(300);
    expect(screen.getByText('No matches found for "boom". Try different keywords or check spelling.')).toBeTruthy();
    expect(errors).toHaveBeenCalledWith('Search failed:', expect.objectContaining({ message: 'index unavailable' }));

    // With one hit the buttons have nowhere to go.
    type('once');
    await advance(300);
    expect(screen.getByText('1 match found')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Previous (Shift+Enter)' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Next (Enter)' }).hasAttribute('disabled')).toBe(true);

    // Another document clears everything; one without an identity has no index to search.
    rerender(<Harness docId="d2" fileHash="" onNavigate={() => {}} />);
    expect((field() as HTMLInputElement).value).toBe('');
    expect(screen.getByText('Search PDF')).toBeTruthy();
    type('once');
    await advance(300);
    expect(screen.getByText('No Matches Found')).toBeTruthy();
    expect(engine.queries()).toEqual(['zzz', 'boom', 'once']);
  });
});
