import { useMemo, useReducer } from 'react';
import { DEFAULT_HIGHLIGHT_COLOR } from '../annotations/palette';

export const MIN_SCALE = 0.5;
export const MAX_SCALE = 3;
export const SCALE_STEP = 0.25;

export interface ViewerState {
  scale: number;
  /** View rotation in degrees: 0, 90, 180 or 270, applied on top of each page's own rotation. */
  rotation: number;
  /** The page the viewer was last sent to, or the one in view after the user scrolled. */
  currentPage: number;
  numPages: number;
  /** The page the viewer reports as most visible. */
  visiblePage: number;
  areaSelectMode: boolean;
  extractionMode: boolean;
  highlightColor: string;
  /**
   * Increases with every navigation request. The viewer scrolls when it changes, so asking for
   * the page that is already `currentPage` (after the user scrolled away from it) still scrolls.
   */
  navigation: number;
}

export const INITIAL_VIEWER_STATE: ViewerState = {
  scale: 1,
  rotation: 0,
  currentPage: 1,
  numPages: 0,
  visiblePage: 1,
  areaSelectMode: false,
  extractionMode: false,
  highlightColor: DEFAULT_HIGHLIGHT_COLOR,
  navigation: 0,
};

export type ViewerAction =
  | { type: 'zoomIn' }
  | { type: 'zoomOut' }
  | { type: 'fitWidth' }
  | { type: 'rotateLeft' }
  | { type: 'rotateRight' }
  | { type: 'goToNextPage' }
  | { type: 'goToPrevPage' }
  | { type: 'goToPage'; page: number }
  | { type: 'setNumPages'; numPages: number }
  | { type: 'documentLoaded'; numPages: number }
  | { type: 'visiblePageChanged'; page: number }
  | { type: 'setAreaSelectMode'; on: boolean }
  | { type: 'setExtractionMode'; on: boolean }
  | { type: 'setHighlightColor'; color: string }
  | { type: 'reset' };

function navigateTo(state: ViewerState, page: number): ViewerState {
  return { ...state, currentPage: page, navigation: state.navigation + 1 };
}

export function viewerReducer(state: ViewerState, action: ViewerAction): ViewerState {
  switch (action.type) {
    case 'zoomIn':
      return state.scale >= MAX_SCALE ? state : { ...state, scale: Math.min(MAX_SCALE, state.scale + SCALE_STEP) };
    case 'zoomOut':
      return state.scale <= MIN_SCALE ? state : { ...state, scale: Math.max(MIN_SCALE, state.scale - SCALE_STEP) };
    case 'fitWidth':
      return state.scale === 1 ? state : { ...state, scale: 1 };
    case 'rotateLeft':
      return { ...state, rotation: (state.rotation - 90 + 360) % 360 };
    case 'rotateRight':
      return { ...state, rotation: (state.rotation + 90) % 360 };
    case 'goToNextPage':
      return state.currentPage < state.numPages ? navigateTo(state, state.currentPage + 1) : state;
    case 'goToPrevPage':
      return state.currentPage > 1 ? navigateTo(state, state.currentPage - 1) : state;
    case 'goToPage':
      return Number.isInteger(action.page) && action.page >= 1 && action.page <= state.numPages
        ? navigateTo(state, action.page)
        : state;
    case 'setNumPages': {
      const numPages = Math.max(0, Math.floor(action.numPages));
      if (numPages === state.numPages) return state;
      const keep = (page: number) => (page >= 1 && page <= Math.max(1, numPages) ? page : 1);
      return { ...state, numPages, currentPage: keep(state.currentPage), visiblePage: keep(state.visiblePage) };
    }
    case 'documentLoaded':
      // A new document starts at its first page, whatever the previous one showed.
      return { ...state, numPages: Math.max(0, Math.floor(action.numPages)), currentPage: 1, visiblePage: 1 };
    case 'visiblePageChanged':
      // Scrolling moves `currentPage` along without asking the viewer to scroll again.
      return state.visiblePage === action.page && state.currentPage === action.page
        ? state
        : { ...state, visiblePage: action.page, currentPage: action.page };
    case 'setAreaSelectMode':
      return { ...state, areaSelectMode: action.on };
    case 'setExtractionMode':
      return { ...state, extractionMode: action.on };
    case 'setHighlightColor':
      return { ...state, highlightColor: action.color };
    case 'reset':
      return { ...INITIAL_VIEWER_STATE, navigation: state.navigation + 1 };
  }
}

export interface ViewerOperations {
  zoomIn: () => void;
  zoomOut: () => void;
  fitWidth: () => void;
  rotateLeft: () => void;
  rotateRight: () => void;
  goToNextPage: () => void;
  goToPrevPage: () => void;
  goToPage: (page: number) => void;
  setNumPages: (numPages: number) => void;
  documentLoaded: (numPages: number) => void;
  setVisiblePage: (page: number) => void;
  setAreaSelectMode: (on: boolean) => void;
  setExtractionMode: (on: boolean) => void;
  setHighlightColor: (color: string) => void;
  resetViewerState: () => void;
}

export function useViewerState(): [ViewerState, ViewerOperations] {
  const [state, dispatch] = useReducer(viewerReducer, INITIAL_VIEWER_STATE);
  const operations = useMemo<ViewerOperations>(
    () => ({
      zoomIn: () => dispatch({ type: 'zoomIn' }),
      zoomOut: () => dispatch({ type: 'zoomOut' }),
      fitWidth: () => dispatch({ type: 'fitWidth' }),
      rotateLeft: () => dispatch({ type: 'rotateLeft' }),
      rotateRight: () => dispatch({ type: 'rotateRight' }),
      goToNextPage: () => dispatch({ type: 'goToNextPage' }),
      goToPrevPage: () => dispatch({ type: 'goToPrevPage' }),
      goToPage: (page) => dispatch({ type: 'goToPage', page }),
      setNumPages: (numPages) => dispatch({ type: 'setNumPages', numPages }),
      documentLoaded: (numPages) => dispatch({ type: 'documentLoaded', numPages }),
      setVisiblePage: (page) => dispatch({ type: 'visiblePageChanged', page }),
      setAreaSelectMode: (on) => dispatch({ type: 'setAreaSelectMode', on }),
      setExtractionMode: (on) => dispatch({ type: 'setExtractionMode', on }),
      setHighlightColor: (color) => dispatch({ type: 'setHighlightColor', color }),
      resetViewerState: () => dispatch({ type: 'reset' }),
    }),
    [],
  );
  return [state, operations];
}
