import { describe, expect, it } from 'vitest';
import { applyLabel, boxHistory, EMPTY_HISTORY, historyKey, redactionCountLabel, renderScale, shownRegion, type BoxAction, type RedactBox } from './redactBoxes';

const box = (id: string, width = 40, height = 20, page = 1): RedactBox => ({ id, page, x: 5, y: 5, width, height, scale: 1 });

function run(actions: BoxAction[]) {
  return actions.reduce(boxHistory, EMPTY_HISTORY);
}

const ids = (actions: BoxAction[]) => run(actions).boxes.map((b) => b.id);

describe('manual redaction boxes', () => {
  it.each([
    ['a box 10 pixels wide vanishes', [{ type: 'add', box: box('a', 10, 30) }], [], 0],
    ['a box 11 × 11 pixels stays', [{ type: 'add', box: box('a', 11, 11) }], ['a'], 1],
    ['deleting a box can be undone', [{ type: 'add', box: box('a') }, { type: 'add', box: box('b') }, { type: 'remove', id: 'a' }], ['b'], 3],
    ['clearing an empty list is no step', [{ type: 'clear' }], [], 0],
    [
      'undo after Clear All brings every box back',
      [{ type: 'add', box: box('a') }, { type: 'add', box: box('b', 30, 30, 2) }, { type: 'clear' }, { type: 'undo' }],
      ['a', 'b'],
      2,
    ],
    ['redo repeats what undo took back', [{ type: 'add', box: box('a') }, { type: 'undo' }, { type: 'redo' }], ['a'], 1],
    ['undo with nothing to undo changes nothing', [{ type: 'undo' }, { type: 'redo' }], [], 0],
  ] as [string, BoxAction[], string[], number][])('%s', (_, actions, expected, undoDepth) => {
    expect(ids(actions)).toEqual(expected);
    expect(run(actions).undo).toHaveLength(undoDepth);
  });

  it('a new box after an undo empties the redo stack', () => {
    const undone = run([{ type: 'add', box: box('a') }, { type: 'add', box: box('b') }, { type: 'undo' }]);
    expect(undone.redo).toHaveLength(1);
    const next = boxHistory(undone, { type: 'add', box: box('c') });
    expect(next.redo).toEqual([]);
    expect(next.boxes.map((b) => b.id)).toEqual(['a', 'c']);
  });

  it('sends a box in points of the shown page, whatever scale it was drawn at', () => {
    expect(shownRegion({ id: 'a', page: 2, x: 150, y: 30, width: 150, height: 30, scale: 1.5 })).toEqual({ pageIndex: 1, x: 100, y: 20, width: 100, height: 20 });
    expect(renderScale(306, 612)).toBe(0.5);
    expect(renderScale(2000, 612)).toBe(1.5);
    expect(renderScale(0, 1000)).toBe(0.5); // unmeasured: 500 pixels
  });

  it.each([
    [{ key: 'z', ctrlKey: true, metaKey: false, shiftKey: false }, 'undo'],
    [{ key: 'z', ctrlKey: false, metaKey: true, shiftKey: false }, 'undo'],
    [{ key: 'Z', ctrlKey: true, metaKey: false, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true, metaKey: false, shiftKey: false }, 'redo'],
    [{ key: 'z', ctrlKey: false, metaKey: false, shiftKey: false }, null],
    [{ key: 'c', ctrlKey: true, metaKey: false, shiftKey: false }, null],
  ])('key %o means %s', (event, expected) => {
    expect(historyKey(event)).toBe(expected);
  });

  it('counts in the toolbar and on the button', () => {
    expect([redactionCountLabel(1), redactionCountLabel(3)]).toEqual(['1 redaction total', '3 redactions total']);
    expect([applyLabel(1), applyLabel(0)]).toEqual(['Apply 1 Redaction & Download', 'Apply 0 Redactions & Download']);
  });
});
