import { describe, expect, it } from 'vitest';
import { dragBoxTo, fittedSize, keepOnPage, pictureKind, rescaleBox, shownPlacement, sizeField } from './placement';
import { typedSize, typedTextLeft, UPLOAD_MAX_WIDTH } from './signature';

const page = { width: 918, height: 1188 }; // a Letter page at scale 1.5

describe('placing a picture on the page', () => {
  it.each([
    ['inside stays', { x: 100, y: 200 }, { x: 100, y: 200 }],
    ['past the right and bottom edges stops flush with them', { x: 5000, y: 5000 }, { x: 718, y: 1108 }],
    ['past the left and top edges stops at 0', { x: -30, y: -1 }, { x: 0, y: 0 }],
  ])('a dragged box %s', (_, pointer, corner) => {
    const box = { x: 0, y: 0, width: 200, height: 80 };
    const moved = dragBoxTo(box, { x: 0, y: 0 }, pointer, page);
    expect({ x: moved.x, y: moved.y }).toEqual(corner);
    expect({ width: moved.width, height: moved.height }).toEqual({ width: 200, height: 80 });
  });

  it('keeps the point where the box was grabbed under the pointer', () => {
    const box = { x: 100, y: 100, width: 200, height: 80 };
    expect(dragBoxTo(box, { x: 30, y: 10 }, { x: 330, y: 410 }, page)).toMatchObject({ x: 300, y: 400 });
  });

  it('a box larger than the page starts at its corner', () => {
    expect(keepOnPage({ x: 40, y: 40, width: 1000, height: 50 }, page)).toMatchObject({ x: 0, y: 40 });
  });

  it('a box flush with the bottom-right corner at scale 1.5 lands flush with the corner in points', () => {
    const corner = dragBoxTo({ x: 0, y: 0, width: 300, height: 120 }, { x: 0, y: 0 }, { x: 9999, y: 9999 }, page);
    const at = shownPlacement(corner, 3, 1.5);
    expect(at).toEqual({ pageIndex: 2, x: 412, y: 712, width: 200, height: 80 });
    expect(at.x + at.width).toBe(612);
    expect(at.y + at.height).toBe(792);
  });

  it('follows the page when the rendering scale changes', () => {
    expect(rescaleBox({ x: 150, y: 75, width: 300, height: 120 }, 2 / 3)).toEqual({ x: 100, y: 50, width: 200, height: 80 });
  });
});

describe('sizes', () => {
  it.each([
    ['120', 50, 120],
    ['49', 50, 50],
    ['', 30, 30],
    ['abc', 20, 20],
    ['20', 20, 20],
    ['75.5', 30, 75.5],
    ['-300', 50, 50],
  ])('the field text %j with least %d gives %d', (text, min, expected) => {
    expect(sizeField(text, min)).toBe(expected);
  });

  it.each([
    ['an image of 1000 × 500 fits 200 × 200 as 200 × 100', [1000, 500, 200, 200], { width: 200, height: 100 }],
    ['a tall image is limited by its height', [300, 900, 200, 200], { width: 67, height: 200 }],
    ['a small image is not enlarged', [120, 40, 200, 200], { width: 120, height: 40 }],
    ['an uploaded signature is at most 250 wide', [1000, 333, UPLOAD_MAX_WIDTH, Infinity], { width: 250, height: 83 }],
  ] as [string, [number, number, number, number], { width: number; height: number }][])('%s', (_, [w, h, maxW, maxH], expected) => {
    expect(fittedSize(w, h, maxW, maxH)).toEqual(expected);
  });

  it.each([
    ['a short name is at least 150 wide', 60, 150],
    ['a name of 200 pixels gets a margin', 200, 240],
    ['a name wider than the pad is capped at 300', 520, 300],
  ])('typed signature: %s', (_, textWidth, width) => {
    expect(typedSize(textWidth)).toEqual({ width, height: 80 });
  });

  it('centres a typed line and cuts one wider than the pad at both edges', () => {
    expect(typedTextLeft(200)).toBe(100);
    expect(typedTextLeft(520)).toBe(-60);
  });
});

describe('picture kinds', () => {
  it.each([
    ['image/png', 'png'],
    ['image/jpeg', 'jpg'],
    ['image/jpg', 'jpg'],
    ['image/gif', null],
    ['image/svg+xml', null],
    ['', null],
  ])('%j is %j', (type, kind) => {
    expect(pictureKind(type)).toBe(kind);
  });
});
