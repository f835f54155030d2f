import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { FindDialog } from './FindDialog';
import { advance, hit, stubSearchEngine } from './searchEngineStub';
import { useDocumentSearch } from './useDocumentSearch';

interface HarnessProps {
  fileHash?: string;
  onNavigate: (page: number) => void;
  onClose?: () => void;
}

function Harness({ fileHash = 'h1', onNavigate, onClose = () => {} }: HarnessProps) {
  const search = useDocumentSearch({ docId: 'd1', fileHash, wrap: false, direct: true, onNavigate });
  return <FindDialog open onClose={onClose} search={search} />;
}

const field = () => screen.getByRole('textbox', { name: 'Find in PDF' });
const counter = () => document.querySelector('[data-find-counter]')?.textContent;
const currentLine = () => document.querySelector('[data-find-current]') as HTMLElement | null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Find in PDF', () => {
  it('searches 300 ms after a change and steps with Enter and Shift+Enter without going around', async () => {
    const long = `${'x'.repeat(90)} the fee `;
    const engine = stubSearchEngine(() => [hit(3, long, 95, 3), hit(6, 'a second fee here', 9, 3)]);
    const onNavigate = vi.fn();
    const onClose = vi.fn();
    render(<Harness onNavigate={onNavigate} onClose={onClose} />);
    expect(screen.getByRole('dialog', { name: 'Find in PDF' })).toBeTruthy();
    expect(document.activeElement).toBe(field());
    expect(counter()).toBe('No matches');
    for (const key of ['Enter', 'Shift+Enter', 'Esc']) expect(screen.getByText(key)).toBeTruthy();

    fireEvent.change(field(), { target: { value: 'fe' } });
    await advance(250);
    fireEvent.change(field(), { target: { value: 'fee' } });
    await advance(299);
    expect(engine.calls).toEqual([]);
    await advance(1);
    expect(engine.calls).toEqual([{ command: 'search.find', args: { fileHash: 'h1', query: 'fee' } }]);
    expect(counter()).toBe('1 of 2');
    expect(onNavigate.mock.calls).toEqual([[3]]);
    expect(within(currentLine() as HTMLElement).getByText('Page 3')).toBeTruthy();
    // The excerpt before the match is the context up to it, not the whole excerpt.
    const line = currentLine()?.querySelector('mark')?.parentElement;
    expect([...(line?.childNodes ?? [])].map((node) => node.textContent)).toEqual([long.slice(0, 95), 'fee', ' ']);

    const press = (shiftKey: boolean) => fireEvent.keyDown(field(), { key: 'Enter', shiftKey });
    const steps: [boolean, string, number][] = [
      [false, '2 of 2', 6],
      [false, '2 of 2', 6],
      [true, '1 of 2', 3],
      [true, '1 of 2', 3],
    ];
    for (const [shift, expected, page] of steps) {
      press(shift);
      expect(counter()).toBe(expected);
      expect(onNavigate).toHaveBeenLastCalledWith(page);
    }
    // Held at the ends: the viewer was sent only for real moves.
    expect(onNavigate.mock.calls.map(([page]) => page)).toEqual([3, 6, 3]);
    expect(screen.getByRole('button', { name: 'Previous match (Shift+Enter)' }).hasAttribute('disabled')).toBe(true);

    // "Match case" searches again after the same pause, even though the index ignores case.
    fireEvent.click(screen.getByRole('checkbox', { name: 'Match case' }));
    await advance(300);
    expect(engine.queries()).toEqual(['fee', 'fee']);

    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('searches the PDF itself, with "Match case", when the document has no identity', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const engine = stubSearchEngine((command, args) => {
      if (command !== 'search.direct') throw new Error('no index');
      if (args.query === 'boom') throw new Error('page 2 is damaged');
      return args.matchCase ? [] : [hit(1, 'Fee', 0, 3)];
    });
    render(<Harness fileHash="" onNavigate={() => {}} />);
    fireEvent.change(field(), { target: { value: 'fee' } });
    await advance(300);
    expect(counter()).toBe('1 of 1');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Match case' }));
    await advance(300);
    expect(counter()).toBe('No matches');
    expect(currentLine()).toBeNull();
    expect(engine.calls.map((call) => call.args)).toEqual([
      { docId: 'd1', query: 'fee', matchCase: false },
      { docId: 'd1', query: 'fee', matchCase: true },
    ]);

    fireEvent.change(field(), { target: { value: 'boom' } });
    await advance(300);
    expect(counter()).toBe('No matches');
    expect(errors).toHaveBeenCalledWith('PDF search failed:', expect.objectContaining({ message: 'page 2 is damaged' }));
    expect(errors).toHaveBeenCalledWith('Search failed:', expect.objectContaining({ message: 'Failed to search PDF: page 2 is damaged' }));
  });
});
