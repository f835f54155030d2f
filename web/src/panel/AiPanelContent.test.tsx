import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { EngineError } from '../bridge';
import { EMPTY_DOCUMENT_STATE, type DocumentState } from '../viewing/api';
import type { PendingPrompt } from '../shell/AiPanel';
import { OCR_COMPLETED_EVENT } from '../ocr/api';
import { AiPanelContent } from './AiPanelContent';
import { engineEvent, settle, STATUS, stubPanelEngine } from './panelEngineStub';
import { STREAM_COMPLETE_EVENT, STREAM_ERROR_EVENT, STREAM_TOKEN_EVENT, VISION_PHASE_EVENT } from './panelEngine';
import type { ConversationTurn } from './types';

const DOC: DocumentState = { ...EMPTY_DOCUMENT_STATE, docId: 'd1', fileHash: 'h1', fileName: 'fees.pdf', pageCount: 9, textChunkCount: 12 };

const EGRESS = {
  id: 7,
  time: Date.UTC(2025, 0, 2, 10, 30),
  method: 'POST',
  scheme: 'https',
  host: 'ai.example.test',
  path: '/api/ai/stream',
  feature: 'ai.chat-stream',
  status: 200,
  outcome: 'ok',
  bytesSent: 5120,
  bytesReceived: 900,
};

function renderPanel(overrides: { pending?: PendingPrompt | null; autoSummary?: boolean; currentPage?: number } = {}) {
  const onPromptUsed = vi.fn();
  const onNavigate = vi.fn();
  render(
    <AiPanelContent
      fileHash="h1"
      document={DOC}
      currentPage={overrides.currentPage ?? 3}
      selectedText=""
      onNavigateToPage={onNavigate}
      pending={overrides.pending ?? null}
      onPromptUsed={onPromptUsed}
      autoSummary={overrides.autoSummary ?? false}
    />,
  );
  return { onPromptUsed, onNavigate };
}

const box = () => screen.getByRole('textbox', { name: 'Your question' }) as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const askButton = () => screen.getByRole('button', { name: /^(Ask Question|Asking Venice\.\.\.)$/ }) as HTMLButtonElement;
const answer = () => screen.getByRole('region', { name: 'AI response' });
const token = (streamId: string, text: string) => engineEvent(STREAM_TOKEN_EVENT, { streamId, token: text });

/** `panel.ask` starting stream "s1" (held back until `release` when `hold` is set). */
function streamingAsk(hold = false) {
  let release: () => void = () => {};
  const gate = hold ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
  const ask = async () => {
    await gate;
    return { path: 'text', streamId: 's1', question: 'What is the fee?', chunkCount: 2, pages: [2, 5], estimatedTokens: 300, withHistory: false };
  };
  return { ask, release: () => release() };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  window.localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Asking a question', () => {
  it('shows the question check under the box and other refusals in the error area, classifying neither', async () => {
    const engine = stubPanelEngine({
      'panel.ask': (args) => {
        const q = String(args.question);
        if (q.length > 1000) throw new EngineError('Question must not exceed 1000 characters', 'question-check');
        if (q === 'relayed') throw new Error('No relevant content found for your question');
        throw new EngineError('No relevant content found for your question', 'refusal');
      },
    });
    renderPanel();
    await settle();
    expect(screen.getByText('0/1000 characters')).toBeTruthy();
    expect(askButton().disabled).toBe(true);

    type('x'.repeat(1001));
    expect(screen.getByText('1001/1000 characters')).toBeTruthy();
    fireEvent.click(askButton());
    await settle();
    expect(screen.getByText('Question must not exceed 1000 characters')).toBeTruthy();
    expect(askButton().disabled).toBe(true);
    expect(screen.queryByRole('alert')).toBeNull();

    type('???');
    expect(screen.getByText('3/1000 characters')).toBeTruthy();
    fireEvent.keyDown(box(), { key: 'Enter', ctrlKey: true });
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('No relevant content found for your question');
    expect(engine.count('ai.classifyError')).toBe(0);

    // The same words from elsewhere (say, relayed from the service) are a failure: the engine's
    // mark decides, not the text.
    type('relayed');
    fireEvent.click(askButton());
    await settle();
    expect(engine.count('ai.classifyError')).toBe(1);
    expect(screen.queryByRole('region', { name: 'AI response' })).toBeNull();
    expect(askButton().textContent).toBe('Ask Question');
  });

  it('streams tokens into the answer; Stop cancels the stream, keeps the partial text and ignores what follows', async () => {
    const { ask } = streamingAsk();
    const engine = stubPanelEngine({ 'panel.ask': ask });
    renderPanel();
    await settle();
    type('What is the fee?');
    fireEvent.keyDown(box(), { key: 'Enter', metaKey: true });
    await settle();
    expect(engine.argsOf('panel.ask')).toEqual([
      { fileHash: 'h1', question: 'What is the fee?', scope: 'document', currentPage: 3, selectedText: '', model: 'zai-org-glm-5', useSanitized: false, temperature: 0.3, knowledgeMode: 'document' },
    ]);
    expect(within(answer()).getByText('Understanding your question...')).toBeTruthy();
    expect(askButton().textContent).toBe('Asking Venice...');

    await token('s1', 'The fee ');
    await token('s0', 'from another stream ');
    await token('s1', 'is 5%');
    expect(within(answer()).getByText('The fee is 5%')).toBeTruthy();
    expect(within(answer()).queryByText('Understanding your question...')).toBeNull();

    fireEvent.click(within(answer()).getByRole('button', { name: 'Stop Generation' }));
    await settle();
    expect(engine.argsOf('ai.cancelStream')).toEqual([{ streamId: 's1' }]);
    await token('s1', ' and more');
    await engineEvent(STREAM_COMPLETE_EVENT, { streamId: 's1', answer: 'The fee is 5% and more', citedPages: [], tokensIn: 1, tokensOut: 1 });
    expect(within(answer()).getByText('The fee is 5%')).toBeTruthy();
    expect(within(answer()).queryByText('Response complete')).toBeNull();
    expect(box().value).toBe('What is the fee?');
    expect(askButton().textContent).toBe('Ask Question');
  });

  it('on completion reloads the recorded conversation, empties the box and shows what was sent', async () => {
    const { ask, release } = streamingAsk(true);
    const engine = stubPanelEngine({ 'panel.ask': ask });
    renderPanel();
    await settle();
    const loads = engine.count('panel.conversation');
    type('What is the fee?');
    fireEvent.click(askButton());
    await settle();
    // The first token overtakes the answer that names its stream.
    await token('s1', 'The fee is 5% [1]');
    release();
    await settle();
    expect(within(answer()).getByText('The fee is 5% [1]')).toBeTruthy();

    const turn: ConversationTurn = { id: 't1', timestamp: 1, question: 'What is the fee?', answer: 'The fee is 5% [1]', scope: 'document', citations: [2] };
    engine.turns.push(turn);
    await engineEvent(STREAM_COMPLETE_EVENT, { streamId: 's1', answer: turn.answer, citedPages: [2], tokensIn: 300, tokensOut: 12, turn, egress: EGRESS });
    await settle();
    expect(engine.count('panel.conversation')).toBe(loads + 1);
    expect(box().value).toBe('');
    expect(screen.getAllByText('The fee is 5% [1]')).toHaveLength(1);
    expect(within(answer()).getByText('Response complete')).toBeTruthy();
    expect(within(answer()).getByRole('button', { name: 'Copy answer' })).toBeTruthy();

    const sent = within(answer()).getByRole('button', { name: 'What was sent' });
    expect(sent.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(sent);
    expect(sent.getAttribute('aria-expanded')).toBe('true');
    for (const text of ['ai.example.test', '/api/ai/stream', 'ai.chat-stream', '200', '5.0 KB', '900 B']) {
      expect(within(answer()).getByText(text)).toBeTruthy();
    }
  });

  it('classifies a stream failure: in place, in the notices, with the question kept for Retry', async () => {
    const { ask } = streamingAsk();
    const engine = stubPanelEngine({
      'panel.ask': ask,
      'ai.classifyError': () => ({
        type: 'rate_limit',
        message: 'Too many requests, retry after 42 seconds',
        userMessage: 'Please wait 42 seconds before trying again.',
        retryable: true,
        waitTimeSeconds: 42,
        waitText: '42 seconds',
      }),
    });
    renderPanel();
    await settle();
    type('What is the fee?');
    fireEvent.click(askButton());
    await settle();
    await engineEvent(STREAM_ERROR_EVENT, { streamId: 's1', message: 'Too many requests, retry after 42 seconds', egress: EGRESS });
    await settle();
    expect(engine.argsOf('ai.classifyError')).toEqual([{ message: 'Too many requests, retry after 42 seconds' }]);
    expect(within(answer()).getByText('Rate Limit Reached')).toBeTruthy();
    expect(within(answer()).getByText('Estimated wait: 42 seconds')).toBeTruthy();
    expect(within(answer()).getByRole('button', { name: 'What was sent' })).toBeTruthy();
    expect(screen.getByText('AI temporarily unavailable')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Wait 42s' })).toBeTruthy();
    expect(engine.count('panel.conversation')).toBe(1);
  });
  it('sends an image-only document\'s question down the vision path and shows its phases and answer', async () => {
    let finish: () => void = () => {};
    const engine = stubPanelEngine({
      'panel.ask': () => ({ path: 'vision' }),
      'panel.askVision': async () => {
        await new Promise<void>((resolve) => (finish = resolve));
        return { answer: 'A comic page about fees.', citedPages: [1], model: 'google-gemma-4-26b-a4b-it', pages: 8, turn: null };
      },
    });
    renderPanel();
    await settle();
    type('What happens here?');
    fireEvent.click(askButton());
    await settle();
    expect(engine.argsOf('panel.askVision')).toEqual([{ fileHash: 'h1', question: 'What happens here?', temperature: 0.3 }]);
    await engineEvent(VISION_PHASE_EVENT, { fileHash: 'other', phase: 'rendering' });
    await engineEvent(VISION_PHASE_EVENT, { fileHash: 'h1', phase: 'analyzing' });
    expect(within(answer()).getByText('Analyzing the page images...')).toBeTruthy();
    expect(askButton().textContent).toBe('Asking Venice...');
    finish();
    await settle();
    expect(within(answer()).getByText('A comic page about fees.')).toBeTruthy();
    expect(within(answer()).getByText('Response complete')).toBeTruthy();
    expect(box().value).toBe('');
    expect(engine.count('ai.cancelStream')).toBe(0);
  });
});

describe('Opening the panel', () => {
  it('takes a page action: scope "page", the prompt in the box, asked 300 ms later on that page', async () => {
    const { ask } = streamingAsk();
    const engine = stubPanelEngine({ 'panel.ask': ask });
    const prompt = 'Summarize the key points from this page.';
    const { onPromptUsed } = renderPanel({ pending: { prompt, page: 7, autoSubmit: true }, currentPage: 7 });
    await settle();
    expect(box().value).toBe(prompt);
    expect(screen.getByRole('button', { name: 'This page' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('AI will focus on page 7')).toBeTruthy();
    await settle(250);
    expect(engine.count('panel.ask')).toBe(0);
    expect(onPromptUsed).not.toHaveBeenCalled();
    await settle(50);
    expect(engine.argsOf('panel.ask')).toMatchObject([{ question: prompt, scope: 'page', currentPage: 7 }]);
    expect(onPromptUsed).toHaveBeenCalledTimes(1);
  });

  it('generates the summary once, 500 ms after learning there is none, and shows it', async () => {
    const engine = stubPanelEngine({ 'panel.summary': () => ({ summary: 'A fee schedule for 2025.' }) });
    renderPanel({ autoSummary: true });
    await settle(499);
    expect(engine.count('panel.summary')).toBe(0);
    await settle(1);
    await settle(2000);
    expect(engine.argsOf('panel.summary')).toEqual([{ fileHash: 'h1', model: 'zai-org-glm-5', useSanitized: false }]);
    expect(screen.getByText('Document Summary')).toBeTruthy();
    expect(screen.getByText('A fee schedule for 2025.')).toBeTruthy();
  });

  it('shows a cached summary as Markdown and does not generate another', async () => {
    const engine = stubPanelEngine({ 'panel.status': () => ({ ...STATUS, summary: '**Cached summary.**\n\n- A fee of USD 18,500' }) });
    renderPanel({ autoSummary: true });
    await settle(2000);
    expect(screen.getByText('Cached summary.').tagName).toBe('STRONG');
    expect(screen.getByText('A fee of USD 18,500').tagName).toBe('LI');
    expect(screen.queryByText(/\*\*/)).toBeNull();
    expect(engine.count('panel.summary')).toBe(0);
  });

  it('asks for suggestions only once the profile has settled, so they fit the document\'s type', async () => {
    let answerProfile: (value: unknown) => void = () => {};
    const engine = stubPanelEngine({
      'panel.profile': () => new Promise((resolve) => (answerProfile = resolve)),
    });
    renderPanel();
    await settle(1000);
    expect(engine.count('panel.profile')).toBe(1);
    expect(engine.count('panel.suggestions')).toBe(0);
    answerProfile({ analysis: null, classification: { type: 'legal' }, autoModel: { id: 'qwen3-4b', name: 'Qwen 3 4B', type: 'legal' } });
    await settle();
    expect(engine.count('panel.suggestions')).toBe(1);
    expect(screen.getByText('Auto-selected: Qwen 3 4B')).toBeTruthy();
  });

  it('holds an anonymised model until "Use Anyway"; "Cancel" keeps the previous one', async () => {
    const { ask } = streamingAsk();
    const engine = stubPanelEngine({ 'panel.ask': ask });
    renderPanel();
    await settle();
    const pick = async (name: string) => {
      fireEvent.mouseDown(screen.getByRole('combobox', { name: 'Model' }));
      fireEvent.click(screen.getByRole('option', { name: new RegExp(`^${name}`) }));
      await settle();
    };
    expect(screen.getByText('Private - Data never leaves Venice')).toBeTruthy();
    await pick('Claude Opus 4.6');
    const dialog = screen.getByRole('dialog', { name: 'Protect Your Privacy' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await settle(1000);
    expect(screen.getByRole('combobox', { name: 'Model' }).textContent).toBe('GLM 5');
    expect(window.localStorage.getItem('kelvra_preferred_model')).toBeNull();

    await pick('Claude Opus 4.6');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Use Anyway' }));
    await settle(1000);
    expect(window.localStorage.getItem('kelvra_preferred_model')).toBe('claude-opus-4-6');
    expect(screen.getByText('Anonymized - Data sent to external provider')).toBeTruthy();
    type('What is the fee?');
    fireEvent.click(askButton());
    await settle();
    expect(engine.argsOf('panel.ask')[0]).toMatchObject({ model: 'claude-opus-4-6' });
  });

  it('heads the panel with the OCR offer for the engine\'s scanned pages, read again when the OCR records change', async () => {
    const answers = [
      { pages: [2, 3], ready: true },
      // Asked while the text is extracted again: the last answer stands.
      { pages: [], ready: false },
      { pages: [3], ready: true },
    ];
    const engine = stubPanelEngine({ 'ocr.scannedPages': () => answers.shift() });
    renderPanel();
    await settle();
    const banner = () => screen.getByRole('region', { name: 'OCR' });
    expect(within(banner()).getByText('2 scanned pages detected')).toBeTruthy();
    expect(engine.argsOf('ocr.scannedPages')).toEqual([{ fileHash: 'h1' }]);
    await engineEvent(OCR_COMPLETED_EVENT, { fileHash: 'h1' });
    await settle();
    expect(within(banner()).getByText('2 scanned pages detected')).toBeTruthy();
    await engineEvent(OCR_COMPLETED_EVENT, { fileHash: 'h1' });
    await settle();
    expect(within(banner()).getByText('1 scanned page detected')).toBeTruthy();
    expect(engine.count('ocr.prewarm')).toBe(1);
  });
});
