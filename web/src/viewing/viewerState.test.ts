import { describe, expect, it } from 'vitest';
import { INITIAL_VIEWER_STATE, viewerReducer, type ViewerAction, type ViewerState } from './viewerState';

function run(state: ViewerState, ...actions: ViewerAction[]): ViewerState {
  return actions.reduce(viewerReducer, state);
}

const tenPages = run(INITIAL_VIEWER_STATE, { type: 'documentLoaded', numPages: 10 });

describe('viewer state', () => {
  it('zooms in steps of 0.25 between 0.5 and 3', () => {
    const zoomIn = { type: 'zoomIn' } as const;
    const zoomOut = { type: 'zoomOut' } as const;
    expect(run(INITIAL_VIEWER_STATE, zoomIn).scale).toBe(1.25);
    expect(run(INITIAL_VIEWER_STATE, ...Array(20).fill(zoomIn)).scale).toBe(3);
    expect(run(INITIAL_VIEWER_STATE, ...Array(20).fill(zoomOut)).scale).toBe(0.5);
    expect(run(INITIAL_VIEWER_STATE, zoomOut, zoomOut, zoomIn).scale).toBe(0.75);
    expect(run(INITIAL_VIEWER_STATE, zoomIn, zoomIn, { type: 'fitWidth' }).scale).toBe(1);
  });

  it('rotates in quarter turns and wraps both ways', () => {
    expect(run(INITIAL_VIEWER_STATE, { type: 'rotateLeft' }).rotation).toBe(270);
    expect(run(INITIAL_VIEWER_STATE, ...Array(5).fill({ type: 'rotateRight' })).rotation).toBe(90);
    expect(run(INITIAL_VIEWER_STATE, { type: 'rotateRight' }, { type: 'rotateLeft' }).rotation).toBe(0);
  });

  it.each([
    [0, 1],
    [11, 1],
    [2.5, 1],
    [Number.NaN, 1],
    [10, 10],
    [4, 4],
  ])('goToPage(%s) on a ten-page document leaves the viewer at page %s', (page, expected) => {
    expect(run(tenPages, { type: 'goToPage', page }).currentPage).toBe(expected);
  });

  it('next and previous stop at the first and last page', () => {
    expect(run(tenPages, { type: 'goToPrevPage' }).currentPage).toBe(1);
    const last = run(tenPages, { type: 'goToPage', page: 10 }, { type: 'goToNextPage' });
    expect(last.currentPage).toBe(10);
    expect(run(last, { type: 'goToPrevPage' }).currentPage).toBe(9);
  });

  it('asking for the page already requested scrolls again after the user scrolled away', () => {
    const sent = run(tenPages, { type: 'goToPage', page: 3 });
    // The user scrolls to page 7: the current page follows without a new scroll request.
    const scrolled = run(sent, { type: 'visiblePageChanged', page: 7 });
    expect(scrolled).toMatchObject({ visiblePage: 7, currentPage: 7, navigation: sent.navigation });
    const back = run(scrolled, { type: 'goToPage', page: 3 });
    expect(back.navigation).toBe(sent.navigation + 1);
    // Next page steps from the page the user is looking at.
    expect(run(scrolled, { type: 'goToNextPage' }).currentPage).toBe(8);
  });

  it('a new document starts on its first page and a reset restores every initial value', () => {
    const busy = run(tenPages, { type: 'goToPage', page: 6 }, { type: 'zoomIn' }, { type: 'rotateRight' }, { type: 'setAreaSelectMode', on: true });
    expect(run(busy, { type: 'documentLoaded', numPages: 4 })).toMatchObject({ numPages: 4, currentPage: 1, visiblePage: 1, scale: 1.25 });
    const reset = run(busy, { type: 'reset' });
    expect({ ...reset, navigation: 0 }).toEqual(INITIAL_VIEWER_STATE);
  });
});
