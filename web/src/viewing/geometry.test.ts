import { describe, expect, it } from 'vitest';
import { screenRectToPercent, type ScreenRect } from '../annotations/geometry';
import type { TextRun } from './api';
import {
  columnLayout,
  PAGE_IMAGE_BUDGET,
  pageBox,
  mountedRange,
  MOUNT_MARGIN_PAGES,
  pagesToRender,
  quarterTurnTransform,
  renderScale,
  visibleRange,
} from './pageGeometry';
import { placeRun, spanScaleX } from './textLayerGeometry';

type Point = [number, number];

/** Applies a CSS transform made of translate/rotate/scale (origin 0 0) to a point, as the browser does. */
function applyTransform(transform: string, [x, y]: Point): Point {
  const steps = [...transform.matchAll(/(translate|rotate|scale)\(([^)]*)\)/g)].map((m) => [m[1], m[2]!.split(',').map((v) => parseFloat(v))] as const);
  let point: Point = [x, y];
  // CSS applies the rightmost function first.
  for (const [fn, args] of steps.reverse()) {
    if (fn === 'scale') point = [point[0] * args[0]!, point[1] * (args[1] ?? args[0]!)];
    else if (fn === 'translate') point = [point[0] + args[0]!, point[1] + (args[1] ?? 0)];
    else {
      const a = (args[0]! * Math.PI) / 180;
      point = [point[0] * Math.cos(a) - point[1] * Math.sin(a), point[0] * Math.sin(a) + point[1] * Math.cos(a)];
    }
  }
  return point;
}

function closeTo(actual: Point, expected: Point) {
  expect(actual[0]).toBeCloseTo(expected[0], 6);
  expect(actual[1]).toBeCloseTo(expected[1], 6);
}

function run(transform: number[], str = 'Hello', width = 30): TextRun {
  return { str, x: transform[4]!, y: transform[5]!, width, height: Math.hypot(transform[2]!, transform[3]!), transform };
}

describe('text layer', () => {
  it('puts a horizontal run with its baseline on the run origin, measured from the top', () => {
    const placement = placeRun(run([12, 0, 0, 12, 72, 700]), 792, 0.8);
    expect(placement).toEqual({ left: 72, top: 792 - 700 - 9.6, fontSize: 12, angle: 0, width: 30 });
  });

  it.each([
    ['upwards (90° anticlockwise)', [0, 10, -10, 0, 100, 200], -90],
    ['downwards', [0, -10, 10, 0, 100, 200], 90],
    ['upside down', [-10, 0, 0, -10, 100, 200], -180],
    ['at 30°', [10 * Math.cos(Math.PI / 6), 10 * Math.sin(Math.PI / 6), -10 * Math.sin(Math.PI / 6), 10 * Math.cos(Math.PI / 6), 100, 200], -30],
  ])('turns a run written %s about its corner so the baseline still starts at the origin', (_, transform, angle) => {
    const placement = placeRun(run(transform as number[]), 792, 0.8)!;
    expect(placement.angle).toBeCloseTo(angle, 6);
    expect(placement.fontSize).toBeCloseTo(10, 6);
    // The span's baseline origin is `ascent` below its top-left corner in its own frame.
    const origin = applyTransform(`translate(${placement.left}px, ${placement.top}px) rotate(${placement.angle}deg)`, [0, 8]);
    closeTo(origin, [100, 792 - 200]);
  });

  it('stretches a span to the run width and leaves unmeasurable text alone', () => {
    expect(spanScaleX(30, 24)).toBeCloseTo(1.25);
    expect(spanScaleX(30, 0)).toBe(1);
    expect(spanScaleX(0, 12)).toBe(1);
  });

  it('skips runs without a usable font size', () => {
    expect(placeRun({ str: 'x', x: 0, y: 0, width: 5, height: 0, transform: [0, 0, 0, 0, 0, 0] }, 792)).toBeNull();
  });
});

describe('quarter turns', () => {
  it.each([0, 90, 180, 270])('a %i° turn of a 200 × 100 element at scale 2 exactly fills its turned box', (degrees) => {
    const transform = quarterTurnTransform(degrees, 200, 100, 2);
    const corners = ([[0, 0], [200, 0], [0, 100], [200, 100]] as Point[]).map((p) => applyTransform(transform, p));
    const xs = corners.map((c) => c[0]);
    const ys = corners.map((c) => c[1]);
    const [w, h] = degrees % 180 === 0 ? [400, 200] : [200, 400];
    expect(Math.min(...xs)).toBeCloseTo(0);
    expect(Math.max(...xs)).toBeCloseTo(w);
    expect(Math.min(...ys)).toBeCloseTo(0);
    expect(Math.max(...ys)).toBeCloseTo(h);
  });

  it('turns clockwise: the top-left corner goes to the top-right at 90°', () => {
    closeTo(applyTransform(quarterTurnTransform(90, 200, 100), [0, 0]), [100, 0]);
    closeTo(applyTransform(quarterTurnTransform(270, 200, 100), [0, 0]), [0, 200]);
  });
});

describe('annotation rectangles', () => {
  const surface = { width: 600, height: 800 };
  const mark = { x: 10, y: 20, w: 30, h: 5 };

  it.each([0, 90, 180, 270])('a mark drawn at %i° and selected on screen comes back to the same percent of the page', (rotation) => {
    const transform = quarterTurnTransform(rotation, surface.width, surface.height);
    const corners = (
      [
        [mark.x, mark.y],
        [mark.x + mark.w, mark.y + mark.h],
      ] as Point[]
    ).map(([px, py]) => applyTransform(transform, [(px / 100) * surface.width, (py / 100) * surface.height]));
    const box: ScreenRect = { left: 50, top: 120, ...(rotation % 180 ? { width: 800, height: 600 } : surface) };
    const seen: ScreenRect = {
      left: box.left + Math.min(corners[0]![0], corners[1]![0]),
      top: box.top + Math.min(corners[0]![1], corners[1]![1]),
      width: Math.abs(corners[0]![0] - corners[1]![0]),
      height: Math.abs(corners[0]![1] - corners[1]![1]),
    };
    const percent = screenRectToPercent(seen, box, rotation)!;
    expect(percent.x).toBeCloseTo(mark.x);
    expect(percent.y).toBeCloseTo(mark.y);
    expect(percent.w).toBeCloseTo(mark.w);
    expect(percent.h).toBeCloseTo(mark.h);
  });

  it('without rotation is the plain share of the page box, and a collapsed box gives nothing', () => {
    expect(screenRectToPercent({ left: 150, top: 220, width: 60, height: 40 }, { left: 100, top: 200, width: 200, height: 400 }, 0)).toEqual({
      x: 25,
      y: 5,
      w: 30,
      h: 10,
    });
    expect(screenRectToPercent({ left: 0, top: 0, width: 1, height: 1 }, { left: 0, top: 0, width: 0, height: 0 }, 0)).toBeNull();
  });
});

describe('page column', () => {
  const letter = { width: 612, height: 792, rotation: 0 };

  it('fills the column at scale 1, follows the view rotation and renders sharp for the screen', () => {
    expect(pageBox(letter, 900, 1, 0)).toMatchObject({ width: 900, height: Math.round((792 / 612) * 900) });
    expect(pageBox(letter, 900, 1, 90)).toMatchObject({ width: 900, height: Math.round((612 / 792) * 900), surfaceWidth: Math.round((612 * 900) / 792) });
    // A landscape page (own rotation applied by the engine) keeps the column width too.
    expect(pageBox({ width: 792, height: 612, rotation: 90 }, 900, 2, 0).width).toBe(1800);
    // Unmeasured column: `scale` pixels per point.
    expect(pageBox(letter, 0, 1.5, 0).width).toBe(918);
    expect(renderScale(900 / 612, 2)).toBeGreaterThanOrEqual((900 / 612) * 2);
    expect(renderScale(1, 1)).toBe(1);
  });

  it('finds the pages in view by binary search, agreeing with a plain scan', () => {
    const pages = Array.from({ length: 300 }, (_, i) => ({ width: 612, height: i % 7 === 0 ? 1008 : 792, rotation: i % 5 === 0 ? 90 : 0 }));
    const layout = columnLayout(pages, 700, 1, 0);
    for (const top of [0, 10, 905.5, 20000, 123456, layout.height - 100]) {
      const height = 800;
      const inView = layout.tops
        .map((pageTop, i) => [pageTop, pageTop + layout.boxes[i]!.height, i] as const)
        .filter(([a, b]) => b > top && a < top + height)
        .map(([, , i]) => i);
      expect(visibleRange(layout, top, height)).toEqual([inView[0], inView[inView.length - 1]]);
    }
  });

  it(`never gives more than ${PAGE_IMAGE_BUDGET} pages an image while scrolling 300 pages end to end`, () => {
    const pages = Array.from({ length: 300 }, () => letter);
    for (const [columnWidth, scale] of [
      [900, 1],
      [120, 0.5],
      [1600, 3],
    ] as const) {
      const layout = columnLayout(pages, columnWidth, scale, 0);
      for (let top = 0; top < layout.height; top += 350) {
        const range = visibleRange(layout, top, 900);
        const rendered = pagesToRender(range, pages.length);
        expect(rendered.length).toBeLessThanOrEqual(PAGE_IMAGE_BUDGET);
        // The page in the middle of the view always has its image.
        const middle = range ? Math.floor((range[0] + range[1]) / 2) + 1 : 0;
        expect(rendered).toContain(middle);
      }
    }
  });

  it('keeps a fixed number of page elements whatever the length, always including the pages with an image', () => {
    const pages = Array.from({ length: 3000 }, () => letter);
    const layout = columnLayout(pages, 900, 1, 0);
    const most = PAGE_IMAGE_BUDGET + 2 * MOUNT_MARGIN_PAGES;
    for (let top = 0; top < layout.height; top += 9973) {
      const rendered = pagesToRender(visibleRange(layout, top, 900), pages.length);
      const [first, last] = mountedRange(rendered, pages.length)!;
      expect(last - first + 1).toBeLessThanOrEqual(most);
      for (const page of rendered) expect(page - 1 >= first && page - 1 <= last).toBe(true);
    }
    // Before the column is measured nothing has an image: the first pages stand in.
    expect(mountedRange([], 3000)).toEqual([0, MOUNT_MARGIN_PAGES]);
    expect(mountedRange([], 2)).toEqual([0, 1]);
    expect(mountedRange([], 0)).toBeNull();
    expect(mountedRange([2999, 3000], 3000)).toEqual([2998 - MOUNT_MARGIN_PAGES, 2999]);
  });

  it('keeps one page of margin on each side when the budget allows', () => {
    expect(pagesToRender([4, 5], 300)).toEqual([4, 5, 6, 7]);
    expect(pagesToRender([0, 0], 1)).toEqual([1]);
    expect(pagesToRender(null, 10)).toEqual([]);
    expect(pagesToRender([0, 40], 300)).toEqual([16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27]);
  });
});
