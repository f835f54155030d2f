import { useEffect, useState } from 'react';

/** Stored layout preferences (local key-value storage) and the rules that read them. */
export const AI_PANEL_MODE_KEY = 'kelvra_ai_panel_mode';
export const AI_PANEL_SEEN_KEY = 'kelvra:ai-panel-seen';
export const AI_SIDEBAR_WIDTH_KEY = 'kelvra_ai_sidebar_width';
export const AI_DIALOG_WIDTH_KEY = 'kelvra_ai_dialog_width';
export const LEFT_RAIL_WIDTH_KEY = 'leftRailWidth';
export const QUICK_ACTIONS_HINT_KEY = 'leftRail_hasSeenQuickActionsHint';

/** Below this window width panels become full-screen dialogs and the toolbar shrinks. */
export const NARROW_SCREEN_WIDTH = 640;

export const AI_SIDEBAR_DEFAULT_WIDTH = 480;
export const AI_SIDEBAR_MIN_WIDTH = 360;
export const LEFT_RAIL_DEFAULT_WIDTH = 280;
export const LEFT_RAIL_MIN_WIDTH = 200;
export const LEFT_RAIL_MAX_WIDTH = 500;

export type AiPanelMode = 'side' | 'popout';
export type AiDialogWidth = 'md' | 'lg' | 'xl';
export type AiPanelPlacement = 'side' | 'dialog' | 'fullscreen';

/** A stored whole number of pixels; anything else (fractions, units, words) counts as absent. */
export function storedPixels(value: string | null): number | null {
  if (value === null || !/^\d{1,6}$/.test(value.trim())) return null;
  return Number(value.trim());
}

export function parseAiPanelMode(value: string | null): AiPanelMode {
  return value === 'popout' ? 'popout' : 'side';
}

export function parseDialogWidth(value: string | null): AiDialogWidth {
  return value === 'lg' || value === 'xl' ? value : 'md';
}

const DIALOG_WIDTH_CYCLE: Record<AiDialogWidth, AiDialogWidth> = { md: 'lg', lg: 'xl', xl: 'md' };

export function nextDialogWidth(current: AiDialogWidth): AiDialogWidth {
  return DIALOG_WIDTH_CYCLE[current];
}

export function dialogWidthTooltip(current: AiDialogWidth): string {
  const next = nextDialogWidth(current);
  return current === 'md' ? `Expand dialog (${current} → ${next})` : `Shrink dialog (${current} → ${next})`;
}

export function aiPanelPlacement(windowWidth: number, mode: AiPanelMode): AiPanelPlacement {
  if (windowWidth < NARROW_SCREEN_WIDTH) return 'fullscreen';
  return mode === 'side' ? 'side' : 'dialog';
}

/** The stored side-panel width; values below the drag minimum are ignored. */
export function storedSidebarWidth(value: string | null): number {
  const width = storedPixels(value);
  return width !== null && width >= AI_SIDEBAR_MIN_WIDTH ? width : AI_SIDEBAR_DEFAULT_WIDTH;
}

/** The side panel never takes more than half the window, even when that is below the drag minimum. */
export function fitSidebarToWindow(width: number, windowWidth: number): number {
  return Math.max(0, Math.min(width, Math.floor(windowWidth / 2)));
}

/** Width while dragging the side panel's edge: at least the minimum, at most half the window. */
export function dragSidebarWidth(proposed: number, windowWidth: number): number {
  return fitSidebarToWindow(Math.max(AI_SIDEBAR_MIN_WIDTH, Math.round(proposed)), windowWidth);
}

export function clampLeftRailWidth(width: number): number {
  return Math.min(LEFT_RAIL_MAX_WIDTH, Math.max(LEFT_RAIL_MIN_WIDTH, Math.round(width)));
}

/** The stored rail width; a value outside 200..500 is ignored. */
export function storedLeftRailWidth(value: string | null): number {
  const width = storedPixels(value);
  return width !== null && width >= LEFT_RAIL_MIN_WIDTH && width <= LEFT_RAIL_MAX_WIDTH ? width : LEFT_RAIL_DEFAULT_WIDTH;
}

export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}
