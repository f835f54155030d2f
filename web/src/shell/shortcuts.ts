import { useEffect, useRef } from 'react';
import { isTyping } from '../viewing/typingTarget';
import { isMacPlatform } from './commands';

/** The workspace's keyboard: the palette hot key, the shortcut handler and the list the dialog shows. */

/** A key of the list: the modifier, Shift and Enter are named per platform when shown. */
export type ShortcutKey = 'mod' | 'shift' | 'enter' | string;

export interface ShortcutGroup {
  title: string;
  items: { keys: ShortcutKey[]; description: string }[];
}

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  {
    title: 'Navigation',
    items: [
      { keys: ['shift', '→'], description: 'Next page' },
      { keys: ['shift', '←'], description: 'Previous page' },
      { keys: ['+'], description: 'Zoom in' },
      { keys: ['-'], description: 'Zoom out' },
      { keys: ['0'], description: 'Fit to width' },
    ],
  },
  {
    title: 'Actions',
    items: [
      { keys: ['mod', 'K'], description: 'Open command palette' },
      { keys: ['mod', 'F'], description: 'Find in document' },
      { keys: ['mod', 'S'], description: 'Export annotations' },
    ],
  },
  { title: 'AI', items: [{ keys: ['mod', 'enter'], description: 'Submit question' }] },
  {
    title: 'General',
    items: [
      { keys: ['Esc'], description: 'Close modals / dialogs' },
      { keys: ['?'], description: 'Show keyboard shortcuts' },
    ],
  },
];

/** "⌘", "⇧", "↵" on macOS; "Ctrl", "Shift", "Enter" elsewhere. */
export function keyLabel(key: ShortcutKey, mac: boolean = isMacPlatform()): string {
  switch (key) {
    case 'mod':
      return mac ? '⌘' : 'Ctrl';
    case 'shift':
      return mac ? '⇧' : 'Shift';
    case 'enter':
      return mac ? '↵' : 'Enter';
    default:
      return key;
  }
}

function modifierDown(event: KeyboardEvent): boolean {
  return isMacPlatform() ? event.metaKey : event.ctrlKey;
}

/** K with the modifier (no Shift, no Alt) toggles the palette from anywhere in the page, fields included. */
export function usePaletteHotKey(toggle: () => void): void {
  const latest = useRef(toggle);
  latest.current = toggle;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== 'k' || !modifierDown(event) || event.shiftKey || event.altKey) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

export interface ShortcutOperations {
  hasDocument: boolean;
  hasPassphrase: boolean;
  currentPage: number;
  numPages: number;
  /** Absent until the workspace offers a find dialog; then Ctrl+F does nothing. */
  find?: () => void;
  exportData: () => void;
  nextPage: () => void;
  prevPage: () => void;
  zoomIn: () => void;
  zoomOut: () => void;
  fitWidth: () => void;
  showHelp: () => void;
}

/** The operation a key press asks for, or null; the conditions of the workspace's shortcut table. */
export function shortcutFor(event: KeyboardEvent, ops: ShortcutOperations): (() => void) | null {
  const mod = modifierDown(event);
  const other = isMacPlatform() ? event.ctrlKey : event.metaKey;
  const key = event.key;
  if (mod && !other && !event.shiftKey && !event.altKey) {
    const letter = key.toLowerCase();
    if (letter === 'f') return ops.hasDocument ? (ops.find ?? null) : null;
    if (letter === 's') return ops.hasDocument && ops.hasPassphrase ? ops.exportData : null;
    return null;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (event.shiftKey && key === 'ArrowRight') return ops.hasDocument && ops.currentPage < ops.numPages ? ops.nextPage : null;
  if (event.shiftKey && key === 'ArrowLeft') return ops.hasDocument && ops.currentPage > 1 ? ops.prevPage : null;
  if (key === '?') return ops.showHelp;
  // "+" takes Shift on most layouts, so Shift does not stop the zoom keys.
  if (key === '+' || key === '=') return ops.zoomIn;
  if (key === '-') return ops.zoomOut;
  if (key === '0') return ops.fitWidth;
  return null;
}

/**
 * Window-level shortcuts, off while `enabled` is false (the palette or the shortcut list is open)
 * and ignored while a field or editable element has the keyboard.
 */
export function useShortcutKeys(enabled: boolean, ops: ShortcutOperations): void {
  const latest = useRef(ops);
  latest.current = ops;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (isTyping(event.target)) return;
      const action = shortcutFor(event, latest.current);
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}
