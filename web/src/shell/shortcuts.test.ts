import { describe, expect, it, vi } from 'vitest';
import { keyLabel, shortcutFor, type ShortcutOperations } from './shortcuts';

function operations(overrides: Partial<ShortcutOperations> = {}): ShortcutOperations {
  return {
    hasDocument: true,
    hasPassphrase: true,
    currentPage: 2,
    numPages: 3,
    find: vi.fn(),
    exportData: vi.fn(),
    nextPage: vi.fn(),
    prevPage: vi.fn(),
    zoomIn: vi.fn(),
    zoomOut: vi.fn(),
    fitWidth: vi.fn(),
    showHelp: vi.fn(),
    ...overrides,
  };
}

const press = (key: string, modifiers: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key, ...modifiers });

// The test environment is not macOS, so the modifier is Control.
describe('shortcut keys', () => {
  it.each<[string, KeyboardEvent, Partial<ShortcutOperations>, keyof ShortcutOperations | null]>([
    ['Ctrl+F finds', press('f', { ctrlKey: true }), {}, 'find'],
    ['Ctrl+F without a document', press('f', { ctrlKey: true }), { hasDocument: false }, null],
    ['Ctrl+F while the workspace has no find dialog', press('f', { ctrlKey: true }), { find: undefined }, null],
    ['Ctrl+Shift+F', press('F', { ctrlKey: true, shiftKey: true }), {}, null],
    ['Cmd+F is not the modifier here', press('f', { metaKey: true }), {}, null],
    ['Ctrl+S exports', press('s', { ctrlKey: true }), {}, 'exportData'],
    ['Ctrl+S without a passphrase', press('s', { ctrlKey: true }), { hasPassphrase: false }, null],
    ['Shift+→ turns the page', press('ArrowRight', { shiftKey: true }), {}, 'nextPage'],
    ['Shift+→ on the last page', press('ArrowRight', { shiftKey: true }), { currentPage: 3 }, null],
    ['Shift+← on the first page', press('ArrowLeft', { shiftKey: true }), { currentPage: 1 }, null],
    ['→ alone is the viewer’s', press('ArrowRight'), {}, null],
    ['"+" with the Shift it takes', press('+', { shiftKey: true }), {}, 'zoomIn'],
    ['"="', press('='), {}, 'zoomIn'],
    ['Ctrl+"+" is the browser’s', press('+', { ctrlKey: true }), {}, null],
    ['"-"', press('-'), {}, 'zoomOut'],
    ['"0" fits the width', press('0'), {}, 'fitWidth'],
    ['Alt+"0"', press('0', { altKey: true }), {}, null],
    ['"?" shows the list', press('?', { shiftKey: true }), {}, 'showHelp'],
  ])('%s', (_, event, overrides, expected) => {
    const ops = operations(overrides);
    const action = shortcutFor(event, ops);
    expect(action).toBe(expected === null ? null : ops[expected]);
  });

  it.each([
    ['mod', 'Ctrl', '⌘'],
    ['shift', 'Shift', '⇧'],
    ['enter', 'Enter', '↵'],
    ['K', 'K', 'K'],
  ])('names %s "%s" on Linux and "%s" on macOS', (key, linux, mac) => {
    expect(keyLabel(key, false)).toBe(linux);
    expect(keyLabel(key, true)).toBe(mac);
  });
});
