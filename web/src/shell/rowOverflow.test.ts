import { describe, expect, it } from 'vitest';
import { collapsedItems, type RowItem } from './rowOverflow';

// Five controls of 100 px with 10 px gaps: 540 px in one line; the menu button is 60 px.
const row: RowItem[] = ['open', 'ai', 'rare', 'seldom', 'lock'].map((key) => ({ key, width: 100 }));
const order = ['rare', 'seldom', 'ai'];

describe('collapsedItems', () => {
  it.each([
    { available: 540, collapsed: [] }, // exactly fits
    { available: 539, collapsed: ['rare'] }, // 430 + 10 + 60 = 500
    { available: 500, collapsed: ['rare'] },
    { available: 499, collapsed: ['rare', 'seldom'] }, // 320 + 70 = 390
    { available: 389, collapsed: ['rare', 'seldom', 'ai'] },
    // Narrower than the controls that never leave: every collapsible one has left, no more.
    { available: 100, collapsed: ['rare', 'seldom', 'ai'] },
  ])('$available px → $collapsed', ({ available, collapsed }) => {
    expect(collapsedItems(row, available, 10, 60, order)).toEqual(collapsed);
  });

  it('skips keys that are not on the row and never moves a control it was not told to', () => {
    const shown = row.filter((item) => item.key !== 'rare');
    expect(collapsedItems(shown, 400, 10, 60, ['absent', 'rare', 'seldom'])).toEqual(['seldom']);
    expect(collapsedItems(shown, 100, 10, 60, [])).toEqual([]);
  });

  it('a row of unmeasured controls fits any width', () => {
    expect(collapsedItems(row.map((item) => ({ ...item, width: 0 })), 0, 0, 0, order)).toEqual([]);
  });
});
