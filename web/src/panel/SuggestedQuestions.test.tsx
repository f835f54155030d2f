import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { advance, stubPanelEngine } from './panelEngineStub';
import { SuggestedQuestions } from './SuggestedQuestions';
import type { SuggestedQuestion } from './types';

const question = (index: number, text: string): SuggestedQuestion => ({ id: `h1-q${index}-1`, question: text, scope: 'document', generatedAt: 1 });
const FIRST = [question(0, 'What is the main purpose of this document?'), question(1, 'What are the key findings presented?')];
const FRESH = [question(0, 'How can this information be applied in practice?')];

/** Answers each `panel.suggestions` call with the next entry: a list, an error, or a promise. */
function stubSuggestions(answers: Array<SuggestedQuestion[] | Error | Promise<SuggestedQuestion[]>>) {
  return stubPanelEngine({
    'panel.suggestions': async () => {
      const next = answers.shift() ?? [];
      if (next instanceof Error) throw next;
      return { suggestions: await next };
    },
  });
}

const chips = () => screen.queryAllByRole('button').filter((button) => button.classList.contains('MuiChip-root'));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('SuggestedQuestions', () => {
  it('loads once the document has text, shows numbered questions to pick, and regenerates on request', async () => {
    let release: (list: SuggestedQuestion[]) => void = () => {};
    const engine = stubSuggestions([new Promise((resolve) => (release = resolve)), FRESH]);
    const onPick = vi.fn();
    const { rerender, container } = render(<SuggestedQuestions fileHash="h1" enabled={false} documentType="research" onPick={onPick} />);
    await advance(0);
    expect(engine.calls).toEqual([]);
    expect(container.textContent).toBe('');

    rerender(<SuggestedQuestions fileHash="h1" enabled documentType="research" onPick={onPick} />);
    await advance(0);
    expect(screen.getByText('Suggested Questions')).toBeTruthy();
    expect(container.querySelectorAll('.MuiSkeleton-root')).toHaveLength(3);

    release(FIRST);
    await advance(0);
    expect(container.querySelectorAll('.MuiSkeleton-root')).toHaveLength(0);
    expect(chips().map((chip) => chip.textContent)).toEqual(['1.What is the main purpose of this document?', '2.What are the key findings presented?']);
    expect(screen.getByText('Click a question to ask it, or write your own')).toBeTruthy();
    fireEvent.click(chips()[1] as HTMLElement);
    expect(onPick.mock.calls).toEqual([['What are the key findings presented?']]);

    fireEvent.click(screen.getByRole('button', { name: 'Generate new suggestions' }));
    await advance(0);
    expect(engine.argsOf('panel.suggestions')).toEqual([
      { fileHash: 'h1', documentType: 'research' },
      { fileHash: 'h1', documentType: 'research', refresh: true },
    ]);
    expect(chips().map((chip) => chip.textContent)).toEqual(['1.How can this information be applied in practice?']);
  });

  it.each([
    ['the engine’s message', new Error('No text extracted from PDF yet'), ['Failed to load suggestions', 'No text extracted from PDF yet']],
    ['the default text once', new Error(''), ['Failed to load suggestions']],
  ])('on failure shows %s and tries again on request', async (_, failure, texts) => {
    const engine = stubSuggestions([failure, FIRST]);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(<SuggestedQuestions fileHash="h1" enabled onPick={() => {}} />);
    await advance(0);
    const alert = screen.getByRole('alert');
    expect([...alert.querySelectorAll('.MuiTypography-root')].map((line) => line.textContent)).toEqual(texts);
    expect(console.error).toHaveBeenCalledWith('[useQuestionSuggestions] Error loading suggestions:', expect.any(Error));

    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await advance(0);
    expect(engine.argsOf('panel.suggestions')).toEqual([{ fileHash: 'h1' }, { fileHash: 'h1' }]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(chips()).toHaveLength(2);
    expect(container.textContent).not.toContain('Failed to load suggestions');
  });

  it('shows nothing when there are no suggestions', async () => {
    stubSuggestions([[]]);
    const { container } = render(<SuggestedQuestions fileHash="h1" enabled onPick={() => {}} />);
    await advance(0);
    expect(container.textContent).toBe('');
  });
});
