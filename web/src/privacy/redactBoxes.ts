/** The manual redaction tool's boxes and their undo history. */

/** A box as drawn: screen pixels on the rendered page (origin top left) at `scale`. */
export interface RedactBox {
  id: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

/** A box as the engine takes it: points on the page as displayed (crop box, rotation), origin top left. */
export interface ShownRegion {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BoxHistory {
  boxes: readonly RedactBox[];
  undo: readonly (readonly RedactBox[])[];
  redo: readonly (readonly RedactBox[])[];
}

export const EMPTY_HISTORY: BoxHistory = { boxes: [], undo: [], redo: [] };

/** A drawn box is kept only when it is more than this many pixels wide and high. */
export const MIN_BOX_PIXELS = 10;

export type BoxAction =
  | { type: 'add'; box: RedactBox }
  | { type: 'remove'; id: string }
  | { type: 'clear' }
  | { type: 'undo' }
  | { type: 'redo' };

function change(history: BoxHistory, boxes: readonly RedactBox[]): BoxHistory {
  return { boxes, undo: [...history.undo, history.boxes], redo: [] };
}

export function boxHistory(history: BoxHistory, action: BoxAction): BoxHistory {
  switch (action.type) {
    case 'add':
      if (!(action.box.width > MIN_BOX_PIXELS && action.box.height > MIN_BOX_PIXELS)) return history;
      return change(history, [...history.boxes, action.box]);
    case 'remove':
      if (!history.boxes.some((box) => box.id === action.id)) return history;
      return change(
        history,
        history.boxes.filter((box) => box.id !== action.id),
      );
    case 'clear':
      return history.boxes.length === 0 ? history : change(history, []);
    case 'undo': {
      const previous = history.undo[history.undo.length - 1];
      if (!previous) return history;
      return { boxes: previous, undo: history.undo.slice(0, -1), redo: [...history.redo, history.boxes] };
    }
    case 'redo': {
      const next = history.redo[history.redo.length - 1];
      if (!next) return history;
      return { boxes: next, undo: [...history.undo, history.boxes], redo: history.redo.slice(0, -1) };
    }
  }
}

/** The box from where the pointer went down to where it is now, whichever way it was dragged. */
export function dragBox(start: { x: number; y: number }, now: { x: number; y: number }) {
  return { x: Math.min(start.x, now.x), y: Math.min(start.y, now.y), width: Math.abs(now.x - start.x), height: Math.abs(now.y - start.y) };
}

export function shownRegion(box: RedactBox): ShownRegion {
  return { pageIndex: box.page - 1, x: box.x / box.scale, y: box.y / box.scale, width: box.width / box.scale, height: box.height / box.scale };
}

/** The scale the page is shown at: the page area's width, at most 1.5; 500 pixels when unmeasured. */
export function renderScale(containerWidth: number, pageWidth: number): number {
  const width = containerWidth > 0 ? containerWidth : 500;
  return Math.min(width / pageWidth, 1.5);
}

export type HistoryKey = 'undo' | 'redo' | null;

/** Cmd/Ctrl+Z undoes; Cmd/Ctrl+Y and Cmd/Ctrl+Shift+Z redo. */
export function historyKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): HistoryKey {
  if (!(event.ctrlKey || event.metaKey)) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y') return 'redo';
  return null;
}

export function redactionCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'redaction' : 'redactions'} total`;
}

export function applyLabel(count: number): string {
  return `Apply ${count} ${count === 1 ? 'Redaction' : 'Redactions'} & Download`;
}
