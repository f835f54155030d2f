import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ColorModeProvider, useColorMode } from './ColorModeProvider';
import { THEME_KEY } from './colorMode';

/** The browser's colour-scheme query, switchable from the test. */
function systemScheme(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query.includes('dark') ? dark : false;
    },
    media: query,
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  }));
  return {
    switchTo(next: 'light' | 'dark') {
      dark = next === 'dark';
      act(() => listeners.forEach((listener) => listener({ matches: dark } as MediaQueryListEvent)));
    },
  };
}

function Probe() {
  const { mode, toggle } = useColorMode();
  return (
    <button type="button" onClick={toggle}>
      {mode}
    </button>
  );
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  document.documentElement.classList.remove('light', 'dark');
});

describe('colour mode', () => {
  it.each([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['blue', true, 'dark'],
    [null, false, 'light'],
  ])('stored %j with a %s-dark system starts %s', (stored, systemDark, expected) => {
    if (stored !== null) window.localStorage.setItem(THEME_KEY, stored);
    systemScheme(systemDark);
    render(
      <ColorModeProvider>
        <Probe />
      </ColorModeProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe(expected);
    expect(document.documentElement.classList.contains(expected)).toBe(true);
  });

  it('follows the system until the user chooses, and only the choice is stored', () => {
    const system = systemScheme(false);
    render(
      <ColorModeProvider>
        <Probe />
      </ColorModeProvider>,
    );
    const button = screen.getByRole('button');
    system.switchTo('dark');
    expect(button.textContent).toBe('dark');
    expect(document.documentElement.className).toBe('dark');
    expect(window.localStorage.getItem(THEME_KEY)).toBeNull();

    act(() => button.click());
    expect(button.textContent).toBe('light');
    expect(window.localStorage.getItem(THEME_KEY)).toBe('light');
    system.switchTo('dark');
    expect(button.textContent).toBe('light');
  });
});
