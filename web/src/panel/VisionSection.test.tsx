import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { advance, stubPanelEngine, type PanelHandler } from './panelEngineStub';
import type { AiError } from './types';
import { VisionSection } from './VisionSection';

const MODELS = {
  private: [
    { id: 'qwen-vl', name: 'Qwen VL' },
    { id: 'gemma-vision', name: 'Gemma Vision' },
  ],
  frontier: [{ id: 'frontier-eye', name: 'Frontier Eye' }],
  recommended: 'gemma-vision',
};

const CLASSES: Record<string, AiError> = {
  'rate limit: please wait 30 seconds': { type: 'rate_limit', message: '', userMessage: 'Please wait 30 seconds before trying again.', retryable: true, waitTimeSeconds: 30 },
  'upstream error 502': { type: 'server_error', message: '', userMessage: 'The AI service is temporarily unavailable. Please try again in a moment.', retryable: true },
  '401 unauthorized': { type: 'auth', message: '', userMessage: 'Authentication error. Please sign in again or check your API key.', retryable: false },
};

function stubVision(analyze: PanelHandler, extract: PanelHandler = (args) => ({ page: args.page, width: 1224, height: 1584 })) {
  return stubPanelEngine({
    'panel.visionModels': () => MODELS,
    'panel.extractPage': extract,
    'panel.analyzeImage': analyze,
    'ai.classifyError': (args) => ({ ...CLASSES[String(args.message)], message: args.message }),
  });
}

/** Answers with each entry in turn; an Error entry fails with its message. */
const answers = (...list: Array<{ answer: string; citedPages: number[] } | Error>) => () => {
  const next = list.shift();
  if (!next || next instanceof Error) throw next ?? new Error('no answer left');
  return next;
};

const question = () => screen.getByRole('textbox', { name: 'Your question about this image' }) as HTMLTextAreaElement;

async function openAndExtract(page = 3, onNavigate = vi.fn()) {
  render(<VisionSection fileHash="h1" docId="d1" currentPage={page} onNavigate={onNavigate} />);
  fireEvent.click(screen.getByRole('button', { name: 'Vision Analysis (Comics, Diagrams, Images)' }));
  await advance(0);
  fireEvent.click(screen.getByRole('button', { name: 'Extract Page as Image' }));
  await advance(0);
  return onNavigate;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('VisionSection', () => {
  it('extracts the page, asks the chosen model and moves to the first cited page a second later', async () => {
    let release: () => void = () => {};
    const engine = stubVision(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return { answer: '## Chart\n\nSales rise, see page 5.', citedPages: [5, 2] };
    });
    const onNavigate = await openAndExtract(3);
    expect(engine.argsOf('panel.extractPage')).toEqual([{ page: 3 }]);
    expect((screen.getByRole('button', { name: 'Page 3 Extracted' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('✓ Page 3 ready (1224x1584px)')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Page 3' }).getAttribute('src')).toBe('/render/d1/3?scale=1');

    const select = screen.getByRole('combobox', { name: 'Vision Model' });
    expect(select.textContent).toBe('Gemma Vision (Recommended)');
    fireEvent.mouseDown(select);
    const list = screen.getByRole('listbox');
    expect([...list.children].map((item) => item.textContent)).toEqual([
      'Private Models',
      'Qwen VL',
      'Gemma Vision (Recommended)',
      'Frontier Models (Not Private)',
      'Frontier Eye',
    ]);
    fireEvent.click(within(list).getByText('Qwen VL'));

    const analyzeButton = () => screen.getByRole('button', { name: /^(Analyze Image|Analyzing\.\.\.)$/ }) as HTMLButtonElement;
    expect(analyzeButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Explain this diagram/chart' }));
    expect(question().value).toBe('Explain what this diagram or chart is showing, including any data trends or key insights.');
    fireEvent.change(question(), { target: { value: '  What trend?  ' } });
    fireEvent.click(analyzeButton());
    await advance(0);
    expect(analyzeButton().textContent).toBe('Analyzing...');
    expect(engine.argsOf('panel.analyzeImage')).toEqual([{ page: 3, question: 'What trend?', model: 'qwen-vl' }]);

    release();
    await advance(0);
    expect(screen.getByText('Analysis Result:')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Chart' })).toBeTruthy();
    await advance(999);
    expect(onNavigate).not.toHaveBeenCalled();
    await advance(1);
    expect(onNavigate.mock.calls).toEqual([[5]]);
  });

  it('stays on the page when the answer cites the page in view', async () => {
    stubVision(answers({ answer: 'A cat.', citedPages: [3] }));
    const onNavigate = await openAndExtract(3);
    fireEvent.change(question(), { target: { value: 'What is it?' } });
    fireEvent.keyDown(question(), { key: 'Enter', ctrlKey: true });
    await advance(2000);
    expect(screen.getByText('A cat.')).toBeTruthy();
    expect(onNavigate).not.toHaveBeenCalled();
  });

  it.each([
    ['rate limit: please wait 30 seconds', 'Rate Limit Reached', true],
    ['upstream error 502', 'Analysis Error', true],
    ['401 unauthorized', 'Analysis Error', false],
  ])('a failure "%s" reads "%s"; when retryable, Retry puts the question back and sends it 100 ms later', async (message, title, retryable) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const engine = stubVision(answers(new Error(message), { answer: 'Two bars.', citedPages: [] }));
    await openAndExtract(3);
    fireEvent.change(question(), { target: { value: 'How many bars?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Analyze Image' }));
    await advance(0);
    expect(console.error).toHaveBeenCalledWith('Vision analysis error:', expect.any(Error));
    const alert = screen.getByRole('alert');
    expect(within(alert).getByText(title)).toBeTruthy();
    expect(alert.textContent).toContain(CLASSES[message]?.userMessage);
    if (!retryable) {
      expect(within(alert).queryByRole('button', { name: 'Retry' })).toBeNull();
      return;
    }
    fireEvent.change(question(), { target: { value: 'Something else' } });
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    expect(question().value).toBe('How many bars?');
    await advance(99);
    expect(engine.argsOf('panel.analyzeImage')).toHaveLength(1);
    await advance(1);
    expect(engine.argsOf('panel.analyzeImage')).toEqual([
      { page: 3, question: 'How many bars?', model: 'gemma-vision' },
      { page: 3, question: 'How many bars?', model: 'gemma-vision' },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Two bars.')).toBeTruthy();
  });

  it('shows a failed extraction like a failed analysis', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    stubVision(answers(), () => {
      throw new Error('upstream error 502');
    });
    await openAndExtract(2);
    expect(console.error).toHaveBeenCalledWith('Image extraction error:', expect.any(Error));
    expect(within(screen.getByRole('alert')).getByText('Analysis Error')).toBeTruthy();
    expect(screen.queryByText('Step 2: Ask About the Image')).toBeNull();
    expect(screen.getByRole('button', { name: 'Extract Page as Image' })).toBeTruthy();
  });
});
