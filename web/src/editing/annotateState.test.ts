import { describe, expect, it } from 'vitest';
import { annotationCountLabel, applyAnnotationsLabel, EMPTY_MARKS, keepInside, markHistory, pdfMarks, type MarkAction, type ScreenNote, type ScreenPath } from './annotateState';

const note = (id: string, page = 1, text = ''): ScreenNote => ({ id, page, x: 100, y: 100, width: 120, height: 80, text, color: 'yellow', scale: 1.25 });
const path = (id: string, points = 3, page = 1): ScreenPath => ({
  id,
  page,
  points: Array.from({ length: points }, (_, i) => ({ x: i * 10, y: i * 4 })),
  color: '#e53935',
  thickness: 4,
  scale: 2,
});

const run = (actions: MarkAction[]) => actions.reduce(markHistory, EMPTY_MARKS);
const ids = (actions: MarkAction[]) => {
  const h = run(actions);
  return [...h.notes.map((n) => n.id), ...h.paths.map((p) => p.id)];
};

describe('notes and drawings', () => {
  it.each([
    ['a path of a single click is not kept', [{ type: 'addPath', path: path('p', 1) }], [], 0],
    ['a path of two points is kept', [{ type: 'addPath', path: path('p', 2) }], ['p'], 1],
    ['a note whose editor is cancelled before any text disappears', [{ type: 'addNote', note: note('n') }, { type: 'cancelled', id: 'n', typed: '' }], [], 1],
    ['a note with typed but unsaved text stays', [{ type: 'addNote', note: note('n') }, { type: 'cancelled', id: 'n', typed: 'draft' }], ['n'], 1],
    ['cancelling the editor of a saved note keeps it', [{ type: 'addNote', note: note('n') }, { type: 'setText', id: 'n', text: 'Hi' }, { type: 'cancelled', id: 'n', typed: '' }], ['n'], 1],
    [
      'undo after Clear All restores the marks of every page',
      [{ type: 'addNote', note: note('a', 1) }, { type: 'addPath', path: path('b', 3, 2) }, { type: 'addNote', note: note('c', 3) }, { type: 'clear' }, { type: 'undo' }],
      ['a', 'c', 'b'],
      3,
    ],
    ['moving a note is no step of the history', [{ type: 'addNote', note: note('n') }, { type: 'move', id: 'n', x: 5, y: 5 }], ['n'], 1],
    ['deleting can be undone and redone', [{ type: 'addNote', note: note('n') }, { type: 'remove', id: 'n' }, { type: 'undo' }, { type: 'redo' }], [], 2],
    ['after applying the marks go and the history stays', [{ type: 'addNote', note: note('n') }, { type: 'applied' }], [], 1],
    ['clearing nothing is no step', [{ type: 'clear' }], [], 0],
  ] as [string, MarkAction[], string[], number][])('%s', (_, actions, expected, undoDepth) => {
    expect(ids(actions)).toEqual(expected);
    expect(run(actions).undo).toHaveLength(undoDepth);
  });

  it('a new mark after an undo empties the redo stack', () => {
    const undone = run([{ type: 'addNote', note: note('a') }, { type: 'undo' }]);
    expect(undone.redo).toHaveLength(1);
    expect(markHistory(undone, { type: 'addPath', path: path('p') }).redo).toEqual([]);
  });

  it('converts marks to points by the scale each was made at', () => {
    const { notes, paths } = pdfMarks({ notes: [note('n', 2, 'Call Bob')], paths: [path('p', 2, 3)] });
    // A note made at scale 1.25 at (100, 100) lands at (80, 80), 96 × 64.
    expect(notes).toEqual([{ pageIndex: 1, x: 80, y: 80, width: 96, height: 64, text: 'Call Bob', color: 'yellow' }]);
    // A path 4 pixels thick at scale 2 is 2 units thick.
    expect(paths).toEqual([{ pageIndex: 2, points: [{ x: 0, y: 0 }, { x: 5, y: 2 }], color: '#e53935', thickness: 2 }]);
  });

  it.each([
    [[-10, -5], [0, 0]],
    [[450, 300], [380, 220]],
    [[50, 60], [50, 60]],
  ])('keeps a dragged note inside the page: %j → %j', ([x, y], expected) => {
    expect(keepInside(x!, y!, { width: 120, height: 80 }, 500, 300)).toEqual({ x: expected[0], y: expected[1] });
  });

  it.each([
    [1, '1 annotation', 'Apply 1 Annotation & Download'],
    [2, '2 annotations', 'Apply 2 Annotations & Download'],
    [0, '0 annotations', 'Apply 0 Annotations & Download'],
  ])('labels %i', (n, count, apply) => {
    expect(annotationCountLabel(n)).toBe(count);
    expect(applyAnnotationsLabel(n)).toBe(apply);
  });
});
