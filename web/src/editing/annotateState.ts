import { invoke } from '../bridge';
import type { EditedDoc } from './api';

/** A note as placed on the rendered page (screen pixels at `scale`). */
export interface ScreenNote {
  id: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  color: NoteColor;
  scale: number;
}

/** A freehand line as drawn on the rendered page (screen pixels at `scale`). */
export interface ScreenPath {
  id: string;
  page: number;
  points: { x: number; y: number }[];
  color: string;
  thickness: number;
  scale: number;
}

export type NoteColor = 'yellow' | 'pink' | 'blue' | 'green';

export const NOTE_WIDTH = 120;
export const NOTE_HEIGHT = 80;

export const NOTE_COLORS: { value: NoteColor; name: string; background: string; border: string }[] = [
  { value: 'yellow', name: 'Yellow', background: 'rgba(255, 245, 157, 0.9)', border: '#fbc02d' },
  { value: 'pink', name: 'Pink', background: 'rgba(248, 187, 208, 0.9)', border: '#ec407a' },
  { value: 'blue', name: 'Blue', background: 'rgba(144, 202, 249, 0.9)', border: '#42a5f5' },
  { value: 'green', name: 'Green', background: 'rgba(200, 230, 201, 0.9)', border: '#66bb6a' },
];

export const PEN_COLORS: { value: string; name: string }[] = [
  { value: '#000000', name: 'Black' },
  { value: '#e53935', name: 'Red' },
  { value: '#1e88e5', name: 'Blue' },
  { value: '#43a047', name: 'Green' },
  { value: '#fb8c00', name: 'Orange' },
  { value: '#8e24aa', name: 'Purple' },
];

export function noteColor(value: NoteColor) {
  return NOTE_COLORS.find((c) => c.value === value) ?? NOTE_COLORS[0]!;
}

export interface Marks {
  notes: ScreenNote[];
  paths: ScreenPath[];
}

/** The marks of every page with their undo and redo snapshots. */
export interface MarkHistory extends Marks {
  undo: Marks[];
  redo: Marks[];
}

export const EMPTY_MARKS: MarkHistory = { notes: [], paths: [], undo: [], redo: [] };

export type MarkAction =
  | { type: 'addNote'; note: ScreenNote }
  | { type: 'addPath'; path: ScreenPath }
  | { type: 'remove'; id: string }
  | { type: 'setText'; id: string; text: string }
  | { type: 'move'; id: string; x: number; y: number }
  | { type: 'cancelled'; id: string; typed: string }
  | { type: 'clear' }
  | { type: 'applied' }
  | { type: 'undo' }
  | { type: 'redo' };

function step(history: MarkHistory, next: Marks): MarkHistory {
  return { ...next, undo: [...history.undo, { notes: history.notes, paths: history.paths }], redo: [] };
}

/** Adding, deleting and clearing are steps of the history; typing and moving a note are not. */
export function markHistory(history: MarkHistory, action: MarkAction): MarkHistory {
  switch (action.type) {
    case 'addNote':
      return step(history, { notes: [...history.notes, action.note], paths: history.paths });
    case 'addPath':
      // A single click is no line.
      if (action.path.points.length < 2) return history;
      return step(history, { notes: history.notes, paths: [...history.paths, action.path] });
    case 'remove':
      return step(history, { notes: history.notes.filter((n) => n.id !== action.id), paths: history.paths.filter((p) => p.id !== action.id) });
    case 'setText':
      return { ...history, notes: history.notes.map((n) => (n.id === action.id ? { ...n, text: action.text } : n)) };
    case 'move':
      return { ...history, notes: history.notes.map((n) => (n.id === action.id ? { ...n, x: action.x, y: action.y } : n)) };
    case 'cancelled':
      return afterCancel(history, action.id, action.typed);
    case 'clear':
      if (history.notes.length === 0 && history.paths.length === 0) return history;
      return step(history, { notes: [], paths: [] });
    case 'applied':
      // The marks are in the document now; the history stays.
      return { ...history, notes: [], paths: [] };
    case 'undo': {
      const previous = history.undo[history.undo.length - 1];
      if (!previous) return history;
      return { ...previous, undo: history.undo.slice(0, -1), redo: [...history.redo, { notes: history.notes, paths: history.paths }] };
    }
    case 'redo': {
      const next = history.redo[history.redo.length - 1];
      if (!next) return history;
      return { ...next, undo: [...history.undo, { notes: history.notes, paths: history.paths }], redo: history.redo.slice(0, -1) };
    }
  }
}

/** Closing the note editor: a note that never got text goes, any other stays as it was. */
function afterCancel(history: MarkHistory, id: string, typed: string): MarkHistory {
  const note = history.notes.find((n) => n.id === id);
  if (!note || note.text !== '' || typed !== '') return history;
  return { ...history, notes: history.notes.filter((n) => n.id !== id) };
}

/** A note's top-left corner kept inside a page of `pageWidth × pageHeight` pixels. */
export function keepInside(x: number, y: number, note: Pick<ScreenNote, 'width' | 'height'>, pageWidth: number, pageHeight: number) {
  return { x: Math.min(Math.max(0, x), Math.max(0, pageWidth - note.width)), y: Math.min(Math.max(0, y), Math.max(0, pageHeight - note.height)) };
}

/** The marks in points from the shown page's top-left corner, as the engine draws them. */
export function pdfMarks(marks: Marks) {
  return {
    notes: marks.notes.map((n) => ({
      pageIndex: n.page - 1,
      x: n.x / n.scale,
      y: n.y / n.scale,
      width: n.width / n.scale,
      height: n.height / n.scale,
      text: n.text,
      color: n.color,
    })),
    paths: marks.paths.map((p) => ({
      pageIndex: p.page - 1,
      points: p.points.map((pt) => ({ x: pt.x / p.scale, y: pt.y / p.scale })),
      color: p.color,
      thickness: p.thickness / p.scale,
    })),
  };
}

export function annotationCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'annotation' : 'annotations'}`;
}

export function applyAnnotationsLabel(count: number): string {
  return `Apply ${count} ${count === 1 ? 'Annotation' : 'Annotations'} & Download`;
}

/** Burns the notes and drawings into a copy of the document. */
export function addAnnotations(blob: string, marks: Marks, name: string): Promise<EditedDoc> {
  return invoke<EditedDoc>('editor.addAnnotations', { blob, ...pdfMarks(marks), name });
}
