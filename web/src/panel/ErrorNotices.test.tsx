import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ErrorNotices, type PanelNotice } from './ErrorNotices';
import { settle, stubPanelEngine } from './panelEngineStub';
import type { AiError } from './types';

const RATE_LIMIT: AiError = {
  type: 'rate_limit',
  message: 'Rate limit exceeded, retry after 42 seconds',
  userMessage: 'Please wait 42 seconds before trying again.',
  retryable: true,
  waitTimeSeconds: 42,
  waitText: '42 seconds',
};
const SERVER: AiError = {
  type: 'server_error',
  message: '503 Service Unavailable',
  userMessage: 'The AI service is temporarily unavailable. Please try again in a moment.',
  retryable: true,
};

function show(error: AiError, preservedQuestion: string | null = 'What is the fee?') {
  const onRetry = vi.fn();
  const notice: PanelNotice = { plain: null, error, preservedQuestion };
  render(<ErrorNotices notice={notice} onClose={() => {}} onRetry={onRetry} />);
  return onRetry;
}

const bottomNotice = () => screen.queryByText('AI temporarily unavailable');
/** The top alert's and the bottom notice's retry buttons, by what they read. */
const retryButtons = () => screen.queryAllByRole('button').filter((b) => /^(Wait \d+s|Retry|\d+s)$/.test(b.textContent ?? '')) as HTMLButtonElement[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Error notices', () => {
  it('counts a rate limit down once a second, with Retry disabled until it reaches 0, and keeps the bottom notice', async () => {
    const engine = stubPanelEngine();
    const onRetry = show(RATE_LIMIT);
    await settle();
    const labels = () => retryButtons().map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`);
    expect(labels()).toEqual(['Wait 42s (disabled)', '42s (disabled)']);
    expect(screen.getByText('Rate limit resets in 42 seconds')).toBeTruthy();
    expect(screen.getByText('Wait time: 42 seconds')).toBeTruthy();

    await settle(1000);
    expect(labels()).toEqual(['Wait 41s (disabled)', '41s (disabled)']);
    expect(screen.getByText('Rate limit resets in 41 seconds')).toBeTruthy();
    expect(engine.argsOf('ai.formatWait')).toContainEqual({ seconds: 41 });

    await settle(30_000);
    expect(bottomNotice()).not.toBeNull();
    await settle(10_000);
    expect(labels()).toEqual(['Wait 1s (disabled)', '1s (disabled)']);
    await settle(1000);
    expect(labels()).toEqual(['Retry', 'Retry']);
    expect(screen.queryByText(/Rate limit resets in/)).toBeNull();
    expect(bottomNotice()).not.toBeNull();

    fireEvent.click(retryButtons()[1]!);
    expect(onRetry).toHaveBeenCalledWith('What is the fee?');
  });

  it('hides the bottom notice of other errors after 10 s, leaving the top alert', async () => {
    stubPanelEngine();
    show(SERVER);
    await settle();
    expect(bottomNotice()).not.toBeNull();
    expect(screen.getAllByText(SERVER.userMessage)).toHaveLength(2);
    expect(retryButtons().map((b) => b.textContent)).toEqual(['Retry', 'Retry']);
    await settle(9_900);
    expect(bottomNotice()).not.toBeNull();
    await settle(200);
    // Hidden at 10 s; its exit transition takes a moment more.
    await settle(400);
    expect(bottomNotice()).toBeNull();
    expect(screen.getAllByText(SERVER.userMessage)).toHaveLength(1);
  });

  it.each([
    ['not retryable', { ...SERVER, type: 'auth', retryable: false }, 'q'],
    ['no question kept', SERVER, null],
  ])('offers no Retry when %s', async (_, error, question) => {
    stubPanelEngine();
    show(error as AiError, question as string | null);
    await settle();
    expect(retryButtons()).toEqual([]);
  });
});
