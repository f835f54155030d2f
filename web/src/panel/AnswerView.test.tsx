import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { AnswerView, answerCopyText } from './AnswerView';
import { advance, stubPanelEngine } from './panelEngineStub';
import type { AnswerReference, ParsedAnswer } from './types';

const LONG_QUOTE = 'Late payment incurs a fee of five percent per month, compounded, until the balance is settled in full by the tenant or guarantor named above.';

/** What the engine answers for a text whose main part is `mainText` and whose references are `references`. */
function parsed(mainText: string, references: AnswerReference[]): ParsedAnswer {
  const citationPositions = [...mainText.matchAll(/\[(\d+)\]/g)].map((match) => ({
    number: Number(match[1]),
    position: match.index ?? 0,
    matchText: match[0],
    endPosition: (match.index ?? 0) + match[0].length,
  }));
  return { mainText, referencesText: 'References:\n…', references, citationPositions, hasFootnotes: references.length > 0 };
}

const MAIN = 'The fee is **due** on receipt [1].\n\nLate payment costs more [2], see `rate[1]` and [3].';
const ANSWER = `${MAIN}\nReferences:\n[1] Page 3: "due on receipt"\n[2] Page 4: ${LONG_QUOTE}`;
const REFERENCES = [
  { number: 1, page: 3, quote: 'due on receipt' },
  { number: 2, page: 4, quote: LONG_QUOTE },
];

function stubParser(answers: Record<string, ParsedAnswer>) {
  return stubPanelEngine({ 'panel.parseAnswer': (args) => answers[String(args.text)] ?? parsed(String(args.text), []) });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('AnswerView', () => {
  it('raises the markers of a complete answer and lists its references, which lead to their pages', async () => {
    stubParser({ [ANSWER]: parsed(MAIN, REFERENCES) });
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function scrollIntoView(this: Element) {
      scrolled.push(this.textContent ?? '');
    };
    const onNavigate = vi.fn();
    render(<AnswerView text={ANSWER} complete pageSources={{ 3: 'ocr' }} onNavigate={onNavigate} />);
    await advance(0);

    // Markers in prose become raised buttons named by their tooltip; one inside code stays text.
    const markers = screen.getAllByRole('button').filter((button) => button.tagName === 'SUP');
    expect(markers.map((marker) => [marker.textContent, marker.getAttribute('aria-label')])).toEqual([
      ['[1]', 'Page 3: "due on receipt"'],
      ['[2]', `Page 4: "${LONG_QUOTE}"`],
      ['[3]', 'Citation 3'],
    ]);
    expect(document.querySelector('code')?.textContent).toBe('rate[1]');
    expect(document.querySelector('strong')?.textContent).toBe('due');
    expect(screen.queryByText(/References:/)).toBeNull();

    const box = screen.getByText('References').closest('div') as HTMLElement;
    const rows = within(box).getAllByRole('button');
    expect(rows.map((row) => row.getAttribute('title'))).toEqual(['Click to navigate to page', 'Click to navigate to page']);
    expect(within(rows[0] as HTMLElement).getByText('Page 3')).toBeTruthy();
    expect(within(rows[0] as HTMLElement).getByText('— due on receipt')).toBeTruthy();
    expect(within(rows[1] as HTMLElement).getByText(`— ${LONG_QUOTE.slice(0, 120)}...`)).toBeTruthy();
    expect(within(rows[1] as HTMLElement).queryByText(/OCR|Form/)).toBeNull();

    fireEvent.click(markers[1] as HTMLElement);
    expect(scrolled).toEqual([rows[1]?.textContent]);
    expect(onNavigate).not.toHaveBeenCalled();
    fireEvent.click(rows[1] as HTMLElement);
    expect(onNavigate.mock.calls).toEqual([[4]]);
  });

  it.each([
    ['ocr', 'Scanned · OCR', "This page was OCR'd from a scanned image. OCR can introduce errors — verify against the original."],
    ['mixed', 'Mixed · OCR', "This page has both native text and OCR'd text merged."],
    ['form', 'Form', "This page's content came from AcroForm widget values (fillable PDF)."],
  ])('marks a reference to a page of source %s as "%s"', async (source, label, tooltip) => {
    stubParser({ [ANSWER]: parsed(MAIN, REFERENCES) });
    render(<AnswerView text={ANSWER} complete pageSources={{ 3: source }} onNavigate={() => {}} />);
    await advance(0);
    const badges = screen.getAllByText(label);
    expect(badges).toHaveLength(1);
    expect(badges[0]?.closest('[title]')?.getAttribute('title')).toBe(tooltip);
  });

  it('renders Markdown as it is while streaming, and an answer without references section whole', async () => {
    const engine = stubParser({});
    const text = '## Terms\n\nThe fee [1] is due.\n\n> quoted';
    const { rerender } = render(<AnswerView text={text} complete={false} pageSources={{}} onNavigate={() => {}} />);
    await advance(0);
    expect(engine.calls).toEqual([]);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Terms');
    expect(screen.getByText('The fee [1] is due.')).toBeTruthy();

    rerender(<AnswerView text={text} complete pageSources={{}} onNavigate={() => {}} />);
    await advance(0);
    expect(engine.argsOf('panel.parseAnswer')).toEqual([{ text }]);
    expect(screen.getByText('The fee [1] is due.')).toBeTruthy();
    expect(screen.queryByText('References')).toBeNull();
    expect(document.querySelector('blockquote')?.textContent?.trim()).toBe('quoted');
  });

  it('does not render raw HTML or load images named in an answer', async () => {
    stubParser({});
    render(<AnswerView text={'Hi <b>bold</b>\n\n![chart](https://example.invalid/x.png)'} complete={false} pageSources={{}} onNavigate={() => {}} />);
    await advance(0);
    expect(document.querySelector('b')).toBeNull();
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getByText('chart')).toBeTruthy();
  });

  it('copies the main text of an answer with references, else the whole answer', async () => {
    stubParser({ [ANSWER]: parsed(MAIN, REFERENCES) });
    await expect(answerCopyText(ANSWER)).resolves.toBe(MAIN);
    await expect(answerCopyText('Plain [1] answer')).resolves.toBe('Plain [1] answer');
  });
});
