import { describe, expect, it } from 'vitest';
import { INITIAL_PANELS, PANEL_NAMES, panelReducer, type PanelState } from './panels';

describe('panel state', () => {
  it('starts with only the left rail open', () => {
    expect(PANEL_NAMES.filter((name) => INITIAL_PANELS[name])).toEqual(['leftRail']);
  });

  it.each([
    ['OPEN an open panel', 'OPEN', 'leftRail', true],
    ['OPEN a closed panel', 'OPEN', 'aiPanel', true],
    ['CLOSE a closed panel', 'CLOSE', 'aiPanel', false],
    ['CLOSE an open panel', 'CLOSE', 'leftRail', false],
    ['TOGGLE a closed panel', 'TOGGLE', 'deleteDialog', true],
    ['TOGGLE an open panel', 'TOGGLE', 'leftRail', false],
  ] as const)('%s', (_, type, panel, expected) => {
    const next = panelReducer(INITIAL_PANELS, { type, panel });
    expect(next[panel]).toBe(expected);
    // Every other panel is untouched.
    for (const other of PANEL_NAMES) if (other !== panel) expect(next[other]).toBe(INITIAL_PANELS[other]);
  });

  it('OPEN and CLOSE that change nothing keep the same state object, so nothing re-renders', () => {
    expect(panelReducer(INITIAL_PANELS, { type: 'OPEN', panel: 'leftRail' })).toBe(INITIAL_PANELS);
    expect(panelReducer(INITIAL_PANELS, { type: 'CLOSE', panel: 'aiPanel' })).toBe(INITIAL_PANELS);
  });

  it('CLOSE_ALL closes every panel, the rail included', () => {
    let state: PanelState = INITIAL_PANELS;
    for (const panel of ['aiPanel', 'storageQuotas', 'advancedSecurity'] as const) state = panelReducer(state, { type: 'OPEN', panel });
    const closed = panelReducer(state, { type: 'CLOSE_ALL' });
    expect(PANEL_NAMES.some((name) => closed[name])).toBe(false);
    expect(panelReducer(closed, { type: 'CLOSE_ALL' })).toBe(closed);
  });
});
