import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EMPTY_DOCUMENT_STATE } from '../viewing/api';
import { AiPanelSidebar, useAiPanelLayout } from './AiPanel';
import {
  aiPanelPlacement,
  dialogWidthTooltip,
  dragSidebarWidth,
  fitSidebarToWindow,
  nextDialogWidth,
  parseAiPanelMode,
  parseDialogWidth,
  storedLeftRailWidth,
  storedSidebarWidth,
  useWindowWidth,
} from './layoutPrefs';

describe('AI panel placement', () => {
  it.each([
    ['side', 'side'],
    ['popout', 'popout'],
    ['dialog', 'side'],
    ['POPOUT', 'side'],
    [null, 'side'],
  ] as const)('stored mode %j reads as %s', (stored, mode) => {
    expect(parseAiPanelMode(stored)).toBe(mode);
  });

  it.each([
    [600, 'side', 'fullscreen'],
    [600, 'popout', 'fullscreen'],
    [639, 'side', 'fullscreen'],
    [640, 'side', 'side'],
    [1280, 'popout', 'dialog'],
  ] as const)('at %i px in mode %s the panel is %s', (width, mode, placement) => {
    expect(aiPanelPlacement(width, mode)).toBe(placement);
  });

  it('cycles the dialog width md → lg → xl → md with matching tooltips', () => {
    expect(parseDialogWidth('huge')).toBe('md');
    expect([nextDialogWidth('md'), nextDialogWidth('lg'), nextDialogWidth('xl')]).toEqual(['lg', 'xl', 'md']);
    expect(dialogWidthTooltip('md')).toBe('Expand dialog (md → lg)');
    expect(dialogWidthTooltip('xl')).toBe('Shrink dialog (xl → md)');
  });
});

describe('stored widths', () => {
  it.each([
    ['480', 480],
    ['900', 900],
    ['360', 360],
    ['359', 480],
    ['300', 480],
    ['450.5', 480],
    ['500px', 480],
    ['', 480],
    [null, 480],
  ])('AI side panel width %j → %i', (stored, width) => {
    expect(storedSidebarWidth(stored)).toBe(width);
  });

  it.each([
    ['150', 280],
    ['900', 280],
    ['199', 280],
    ['200', 200],
    ['500', 500],
    ['320', 320],
    ['wide', 280],
  ])('left rail width %j → %i', (stored, width) => {
    expect(storedLeftRailWidth(stored)).toBe(width);
  });

  it('keeps the side panel within half the window, even below the drag minimum', () => {
    expect(fitSidebarToWindow(480, 700)).toBe(350);
    expect(fitSidebarToWindow(480, 1400)).toBe(480);
    expect(dragSidebarWidth(200, 1400)).toBe(360);
    expect(dragSidebarWidth(900, 1400)).toBe(700);
    expect(dragSidebarWidth(400, 700)).toBe(350);
  });
});

function SidebarAtWindowWidth() {
  const layout = useAiPanelLayout();
  const width = useWindowWidth();
  return (
    <AiPanelSidebar
      layout={layout}
      windowWidth={width}
      fileHash=""
      document={EMPTY_DOCUMENT_STATE}
      currentPage={1}
      selectedText=""
      onNavigateToPage={() => {}}
      pending={null}
      onPromptUsed={() => {}}
      autoSummary={false}
      onClose={() => {}}
    />
  );
}

describe('AI side panel', () => {
  const originalWidth = window.innerWidth;
  afterEach(() => {
    cleanup();
    window.innerWidth = originalWidth;
    window.localStorage.clear();
  });

  function resizeTo(width: number) {
    act(() => {
      window.innerWidth = width;
      window.dispatchEvent(new Event('resize'));
    });
  }

  it('narrows on every window resize and widens back to its stored width', () => {
    window.localStorage.setItem('kelvra_ai_sidebar_width', '480');
    resizeTo(1400);
    render(<SidebarAtWindowWidth />);
    const panel = screen.getByRole('complementary', { name: 'AI Tools' });
    expect(getComputedStyle(panel).width).toBe('480px');
    resizeTo(700);
    expect(getComputedStyle(panel).width).toBe('350px');
    resizeTo(1600);
    expect(getComputedStyle(panel).width).toBe('480px');
  });
});
