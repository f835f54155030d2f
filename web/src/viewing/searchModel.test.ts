import { describe, expect, it } from 'vitest';
import type { TextRange } from './searchApi';
import {
  excerptPieces,
  findCounterText,
  markPieces,
  noMatchesText,
  positionText,
  quadPoints,
  resultCountText,
  resultsByPage,
  stepResult,
} from './searchModel';
import { placeRun } from './textLayerGeometry';

describe('stepping through results', () => {
  it.each([
    // index, count, step, wrap, expected
    [0, 3, 1, true, 1],
    [2, 3, 1, true, 0],
    [0, 3, -1, true, 2],
    [2, 3, 1, false, 2],
    [0, 3, -1, false, 0],
    [1, 3, -1, false, 0],
    [0, 1, 1, true, 0],
    [0, 1, 1, false, 0],
    [-1, 3, 1, false, 0],
    [-1, 3, -1, true, 2],
    [5, 3, 1, true, 0],
    [0, 0, 1, true, -1],
    [-1, 0, -1, false, -1],
  ] as const)('from %i of %i by %i (wrap %s) lands on %i', (index, count, step, wrap, expected) => {
    expect(stepResult(index, count, step, wrap)).toBe(expected);
  });
});

describe('search texts', () => {
  it.each([
    [resultCountText(1), '1 match found'],
    [resultCountText(2), '2 matches found'],
    [resultCountText(0), '0 matches found'],
    [positionText(0, 1), '1 of 1 matches'],
    [positionText(4, 12), '5 of 12 matches'],
    [findCounterText(-1, 0), 'No matches'],
    [findCounterText(0, 0), 'No matches'],
    [findCounterText(0, 3), '1 of 3'],
    [findCounterText(2, 3), '3 of 3'],
    [noMatchesText('fee (net)'), 'No matches found for "fee (net)". Try different keywords or check spelling.'],
  ])('%s', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('marked pieces', () => {
  const shown = (text: string, ranges: TextRange[]) =>
    markPieces(text, ranges)
      .map((piece) => (piece.marked ? `[${piece.text}]` : piece.text))
      .join('|');

  it.each<[string, string, TextRange[], string]>([
    ['no marks', 'plain text', [], 'plain text'],
    ['one in the middle', 'the fee is due', [[4, 7]], 'the |[fee]| is due'],
    ['at both ends', 'fee and fee', [[0, 3], [8, 11]], '[fee]| and |[fee]'],
    ['out of order', 'a b a', [[4, 5], [0, 1]], '[a]| b |[a]'],
    ['overlapping hits run together', 'xaaaax', [[1, 3], [2, 4], [3, 5]], 'x|[aaaa]|x'],
    ['touching hits run together', 'abab', [[0, 2], [2, 4]], '[abab]'],
    ['clipped to the text', 'short', [[-3, 2], [3, 99]], '[sh]|o|[rt]'],
    ['empty and reversed ranges are dropped', 'abc', [[1, 1], [2, 1]], 'abc'],
    ['the whole text', 'C++', [[0, 3]], '[C++]'],
    ['empty text', '', [[0, 2]], ''],
  ])('%s', (_, text, ranges, expected) => {
    expect(shown(text, ranges)).toBe(expected);
  });

  it('keeps every character exactly once, in order', () => {
    const text = 'Ünïcode — “quoted” text 🙂 and more';
    const pieces = markPieces(text, [[0, 7], [5, 12], [26, 28]]);
    expect(pieces.map((piece) => piece.text).join('')).toBe(text);
  });

  it.each([
    [{ before: '...the ', text: 'fee', after: ' is due...' }, '...the |[fee]| is due...'],
    [{ before: '', text: 'Fee', after: ' is due' }, '[Fee]| is due'],
    [{ before: 'due: ', text: 'fee', after: '' }, 'due: |[fee]'],
  ])('the dialog line of %o', (result, expected) => {
    expect(
      excerptPieces(result)
        .map((piece) => (piece.marked ? `[${piece.text}]` : piece.text))
        .join('|'),
    ).toBe(expected);
  });
});

describe('hit quads on the page', () => {
  it.each([
    ['a box near the top', [72, 690, 150, 690, 150, 714, 72, 714], 792, '72,102 150,102 150,78 72,78'],
    ['a box at the bottom edge', [0, 0, 10, 0, 10, 5, 0, 5], 100, '0,100 10,100 10,95 0,95'],
    ['fractions are kept to two places', [1.2345, 2, 3, 2, 3, 4, 1.2345, 4], 10, '1.23,8 3,8 3,6 1.23,6'],
  ])('%s', (_, quad, pageHeight, expected) => {
    expect(quadPoints(quad, pageHeight)).toBe(expected);
  });

  // A hit on a whole run, as the engine reports it in the runs' frame, must start where the text
  // layer puts the run's span: its upper-left corner is the span's top-left, at any direction.
  it.each([
    ['left to right', [24, 0, 0, 24, 72, 700]],
    ['bottom to top', [0, 24, -24, 0, 300, 100]],
    ['upside down', [-24, 0, 0, -24, 500, 400]],
    ['top to bottom', [0, -12, 12, 0, 40, 600]],
  ])('a run written %s', (_, transform) => {
    const pageHeight = 792;
    const ascent = 0.8;
    const [a, b, c, d, e, f] = transform as [number, number, number, number, number, number];
    const size = Math.hypot(c, d);
    const along = [a / Math.hypot(a, b), b / Math.hypot(a, b)] as const;
    const up = [-along[1], along[0]] as const;
    const width = 100;
    const descent = size * (1 - ascent);
    const corner = (x: number, y: number) => [e + along[0] * x + up[0] * y, f + along[1] * x + up[1] * y];
    const quad = [...corner(0, -descent), ...corner(width, -descent), ...corner(width, size * ascent), ...corner(0, size * ascent)];
    const placement = placeRun({ str: 'x', x: e, y: f, width, height: size, transform }, pageHeight, ascent);
    const upperLeft = quadPoints(quad, pageHeight).split(' ')[3]?.split(',').map(Number);
    expect(upperLeft?.[0]).toBeCloseTo(placement?.left ?? NaN, 1);
    expect(upperLeft?.[1]).toBeCloseTo(placement?.top ?? NaN, 1);
  });

  it('groups hits by page, keeping their places in the list', () => {
    const hit = (pageNumber: number, charStart: number) => ({
      pageNumber,
      text: 'x',
      charStart,
      charEnd: charStart + 1,
      context: '',
      before: '',
      after: '',
      contextMarks: [],
    });
    const pages = resultsByPage([hit(3, 10), hit(1, 4), hit(3, 50), hit(3, 70)]);
    expect([...pages.entries()]).toEqual([
      [3, { ranges: [[10, 11], [50, 51], [70, 71]], indexes: [0, 2, 3] }],
      [1, { ranges: [[4, 5]], indexes: [1] }],
    ]);
  });
});
