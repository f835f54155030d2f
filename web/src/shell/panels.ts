import { useCallback, useMemo, useReducer } from 'react';

/** Every panel and dialog of the workspace that opens and closes. */
export const PANEL_NAMES = [
  'aiPanel',
  'leftRail',
  'collectionsPanel',
  'extractionsPanel',
  'batchAnalysisPanel',
  'findDialog',
  'deleteDialog',
  'authModal',
  'exportModal',
  'keyboardShortcuts',
  'pdfEditDialog',
  'featureFlags',
  'storageQuotas',
  'advancedSecurity',
] as const;

export type PanelName = (typeof PANEL_NAMES)[number];

/** Dialogs that make the header step aside. */
export const HEADER_FADING_PANELS: readonly PanelName[] = [
  'pdfEditDialog',
  'findDialog',
  'deleteDialog',
  'authModal',
  'exportModal',
  'keyboardShortcuts',
  'featureFlags',
  'storageQuotas',
];

export type PanelState = Readonly<Record<PanelName, boolean>>;

export type PanelAction =
  | { type: 'OPEN'; panel: PanelName }
  | { type: 'CLOSE'; panel: PanelName }
  | { type: 'TOGGLE'; panel: PanelName }
  | { type: 'CLOSE_ALL' };

export const INITIAL_PANELS: PanelState = Object.fromEntries(
  PANEL_NAMES.map((name) => [name, name === 'leftRail']),
) as Record<PanelName, boolean>;

/** OPEN and CLOSE return the same state object when nothing changes, so no render follows. */
export function panelReducer(state: PanelState, action: PanelAction): PanelState {
  switch (action.type) {
    case 'OPEN':
      return state[action.panel] ? state : { ...state, [action.panel]: true };
    case 'CLOSE':
      return state[action.panel] ? { ...state, [action.panel]: false } : state;
    case 'TOGGLE':
      return { ...state, [action.panel]: !state[action.panel] };
    case 'CLOSE_ALL':
      return PANEL_NAMES.some((name) => state[name])
        ? (Object.fromEntries(PANEL_NAMES.map((name) => [name, false])) as Record<PanelName, boolean>)
        : state;
  }
}

export interface Panels {
  state: PanelState;
  open: (panel: PanelName) => void;
  close: (panel: PanelName) => void;
  toggle: (panel: PanelName) => void;
  closeAll: () => void;
  isOpen: (panel: PanelName) => boolean;
}

export function usePanels(initial: PanelState = INITIAL_PANELS): Panels {
  const [state, dispatch] = useReducer(panelReducer, initial);
  const open = useCallback((panel: PanelName) => dispatch({ type: 'OPEN', panel }), []);
  const close = useCallback((panel: PanelName) => dispatch({ type: 'CLOSE', panel }), []);
  const toggle = useCallback((panel: PanelName) => dispatch({ type: 'TOGGLE', panel }), []);
  const closeAll = useCallback(() => dispatch({ type: 'CLOSE_ALL' }), []);
  const isOpen = useCallback((panel: PanelName) => state[panel], [state]);
  return useMemo(() => ({ state, open, close, toggle, closeAll, isOpen }), [state, open, close, toggle, closeAll, isOpen]);
}
