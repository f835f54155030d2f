import { localStore } from '../storage/localStore';
import type { ColorMode } from './theme';

export const THEME_KEY = 'kelvra_theme';
export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

/** The colour mode the user chose, or null while the page follows the system. */
export function storedColorMode(): ColorMode | null {
  const value = localStore.getItem(THEME_KEY);
  return value === 'light' || value === 'dark' ? value : null;
}

export function systemColorMode(): ColorMode {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_SCHEME_QUERY).matches ? 'dark' : 'light';
}

export function applyColorModeClass(mode: ColorMode, root: HTMLElement = document.documentElement): void {
  root.classList.remove(mode === 'dark' ? 'light' : 'dark');
  root.classList.add(mode);
}
