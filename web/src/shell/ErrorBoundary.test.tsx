import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { ErrorBoundary, resetKeysChanged } from './ErrorBoundary';
import { errorReporting } from './errorReporting';

function Bomb({ explode }: { explode: boolean }) {
  if (explode) throw new Error('kaboom');
  return <p>content</p>;
}

// React re-throws render errors through the window in development; jsdom prints them unless cancelled.
const quiet = (event: ErrorEvent) => event.preventDefault();
beforeEach(() => window.addEventListener('error', quiet));

afterEach(() => {
  window.removeEventListener('error', quiet);
  cleanup();
  errorReporting.clearLogs();
  vi.restoreAllMocks();
});

describe('ErrorBoundary', () => {
  it('shows the fallback, reports once, and resets only when a reset key changes', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const fallback = vi.fn(({ error }: { error: Error }) => <p>fallback: {error.message}</p>);
    const tree = (explode: boolean, key: string) => (
      <ErrorBoundary fallback={fallback} resetKeys={[key, 1]}>
        <Bomb explode={explode} />
      </ErrorBoundary>
    );

    const { rerender } = render(tree(true, 'a'));
    expect(screen.getByText('fallback: kaboom')).toBeTruthy();
    expect(errorReporting.getLogBuffer().at(-1)).toMatchObject({
      message: 'kaboom',
      tags: { component: 'ErrorBoundary', environment: 'production' },
      context: { resetKeys: 'a,1' },
    });

    rerender(tree(false, 'a'));
    expect(screen.getByText('fallback: kaboom')).toBeTruthy();

    rerender(tree(false, 'b'));
    expect(screen.getByText('content')).toBeTruthy();
  });

  it('the fallback reset renders the children again and calls onReset', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    let explode = true;
    let reset: () => void = () => {};
    const onReset = vi.fn();
    function Flaky() {
      return <Bomb explode={explode} />;
    }
    render(
      <ErrorBoundary
        onReset={onReset}
        fallback={({ resetErrorBoundary }) => {
          reset = resetErrorBoundary;
          return <p>fallback</p>;
        }}
      >
        <Flaky />
      </ErrorBoundary>,
    );
    expect(screen.getByText('fallback')).toBeTruthy();
    explode = false;
    act(() => reset());
    expect(screen.getByText('content')).toBeTruthy();
    expect(onReset).toHaveBeenCalledTimes(1);
  });

  it.each([
    [[1, 2], [1, 2], false],
    [[1, 2], [1, 3], true],
    [[1, 2], [1, 2, 3], true],
    [[{}], [{}], true],
    [[Number.NaN], [Number.NaN], false],
    [undefined, [], false],
  ])('resetKeysChanged(%j, %j) = %s', (previous, next, changed) => {
    expect(resetKeysChanged(previous, next)).toBe(changed);
  });
});
