import { describe, expect, it, vi } from 'vitest';
import { ADVANCED_TOUR, BASICS_TOUR, markTourCompleted, placeCard, resetTour, type Rect, type TourPosition } from './tours';

const WINDOW = { width: 1280, height: 800 };
const rect = (left: number, top: number, width: number, height: number): Rect => ({ left, top, right: left + width, bottom: top + height });

describe('tour card placement', () => {
  it.each<[string, TourPosition, { x?: number; y?: number } | undefined, Rect, { top: number; left: number }]>([
    // A 100 × 40 button in the middle: the card's centre lines up with it.
    ['below, offset 15', 'bottom', { y: 15 }, rect(590, 100, 100, 40), { top: 155, left: 430 }],
    ['below, default gap 20', 'bottom', undefined, rect(590, 100, 100, 40), { top: 160, left: 430 }],
    ['above', 'top', undefined, rect(590, 500, 100, 40), { top: 500 - 280 - 20, left: 430 }],
    ['left of, offset 20', 'left', { x: 20 }, rect(900, 400, 100, 40), { top: 420 - 140, left: 900 - 420 - 20 }],
    ['right of', 'right', { x: 30 }, rect(100, 400, 100, 40), { top: 280, left: 230 }],
    // Clamped 16 px inside the window on every side.
    ['near the right edge', 'bottom', { y: 15 }, rect(1240, 100, 30, 30), { top: 145, left: 1280 - 420 - 16 }],
    ['near the left edge', 'bottom', { y: 15 }, rect(0, 10, 40, 30), { top: 55, left: 16 }],
    ['near the bottom edge', 'bottom', { y: 15 }, rect(600, 760, 80, 30), { top: 800 - 280 - 16, left: 430 }],
    ['above a target at the top', 'top', undefined, rect(600, 20, 80, 30), { top: 16, left: 430 }],
    ['left of a target at the left edge', 'left', { x: 20 }, rect(50, 300, 80, 30), { top: 175, left: 16 }],
  ])('%s', (_, position, offset, target, expected) => {
    expect(placeCard({ position, offset }, target, BASICS_TOUR.cardHeight, WINDOW)).toEqual({ centered: false, width: 420, ...expected });
  });

  it('centres a step without a target or with position "center"', () => {
    expect(placeCard({ position: 'bottom' }, null, 280, WINDOW)).toEqual({ centered: true, width: 420 });
    expect(placeCard({ position: 'center' }, rect(10, 10, 10, 10), 280, WINDOW)).toEqual({ centered: true, width: 420 });
  });

  it('uses the advanced tour height of 300 when clamping', () => {
    expect(placeCard({ position: 'bottom', offset: { y: 15 } }, rect(600, 760, 80, 30), ADVANCED_TOUR.cardHeight, WINDOW)).toMatchObject({ top: 800 - 300 - 16 });
  });

  it('spans the window less the margins on a narrow window', () => {
    const narrow = { width: 600, height: 900 };
    expect(placeCard({ position: 'bottom', offset: { y: 15 } }, rect(500, 50, 80, 30), 280, narrow)).toEqual({ centered: false, top: 95, left: 16, width: 568 });
    expect(placeCard({ position: 'center' }, null, 280, narrow)).toEqual({ centered: true, width: 568 });
  });
});

describe('tour completion', () => {
  it.each([
    [BASICS_TOUR, 'kelvra:tour-completed', '2'],
    [ADVANCED_TOUR, 'kelvra:advanced-tour-completed', '1'],
  ])('stores %#: %s = %s, and removes it on reset', (tour, key, value) => {
    const values = new Map<string, string>();
    const store = { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v), removeItem: (k: string) => void values.delete(k) };
    markTourCompleted(tour, store);
    expect(values.get(key)).toBe(value);
    resetTour(tour, store);
    expect(values.has(key)).toBe(false);
  });

  it('logs a failed write or removal instead of failing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = {
      getItem: () => null,
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {
        throw new Error('locked');
      },
    };
    markTourCompleted(BASICS_TOUR, broken);
    resetTour(ADVANCED_TOUR, broken);
    expect(error.mock.calls.map((call) => call[0])).toEqual(['Failed to save tour completion status:', 'Failed to reset advanced tour:']);
  });
});
