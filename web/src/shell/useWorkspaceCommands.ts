import { useCallback, useEffect, useMemo, useState } from 'react';
import type { ViewerOperations, ViewerState } from '../viewing/viewerState';
import { buildCommands, type Command } from './commands';
import { useDevMode } from './DeveloperMenu';
import { PAGE_AI_PROMPTS } from './PageActionsMenu';
import type { Panels } from './panels';
import { useProductTour, type ProductTour } from './ProductTour';
import { usePaletteHotKey, useShortcutKeys } from './shortcuts';
import { ADVANCED_TOUR, BASICS_TOUR } from './tours';
import type { AiPanelControl } from './useAiPanelControl';

/** The basics tour starts by itself this long after a document first opens, unless completed. */
export const BASICS_TOUR_DELAY_MS = 1500;

export interface WorkspaceCommandInputs {
  hasDocument: boolean;
  isProcessingText: boolean;
  textChunkCount: number;
  selectedText: string;
  hasPassphrase: boolean;
  viewer: ViewerState;
  ops: ViewerOperations;
  panels: Panels;
  ai: AiPanelControl;
  /** The header's export action. */
  exportData: () => void;
  /** Opens the find dialog; absent while the workspace has none. */
  find?: () => void;
}

export interface WorkspaceCommands {
  commands: Command[];
  paletteOpen: boolean;
  closePalette: () => void;
  basicsTour: ProductTour;
  advancedTour: ProductTour;
}

/** Everything the keyboard drives in the workspace: the palette's commands, its hot key, the shortcuts and the tours. */
export function useWorkspaceCommands(input: WorkspaceCommandInputs): WorkspaceCommands {
  const { hasDocument, isProcessingText, textChunkCount, selectedText, hasPassphrase, viewer, ops, panels, ai, exportData, find } = input;
  const devMode = useDevMode();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const basicsTour = useProductTour(BASICS_TOUR);
  const advancedTour = useProductTour(ADVANCED_TOUR);

  const closePalette = useCallback(() => setPaletteOpen(false), []);
  usePaletteHotKey(useCallback(() => setPaletteOpen((open) => !open), []));

  const showShortcuts = useCallback(() => panels.open('keyboardShortcuts'), [panels]);
  const shortcutsOpen = panels.isOpen('keyboardShortcuts');
  useShortcutKeys(!paletteOpen && !shortcutsOpen, {
    hasDocument,
    hasPassphrase: hasPassphrase,
    currentPage: viewer.currentPage,
    numPages: viewer.numPages,
    find: find,
    exportData: exportData,
    nextPage: ops.goToNextPage,
    prevPage: ops.goToPrevPage,
    zoomIn: ops.zoomIn,
    zoomOut: ops.zoomOut,
    fitWidth: ops.fitWidth,
    showHelp: showShortcuts,
  });

  // First visit: the basics tour 1.5 s after a document is first shown in this workspace.
  const [autoTourChecked, setAutoTourChecked] = useState(false);
  const { start: startBasics, completed: basicsCompleted } = basicsTour;
  useEffect(() => {
    if (!hasDocument || autoTourChecked) return;
    const timer = window.setTimeout(() => {
      setAutoTourChecked(true);
      if (!basicsCompleted()) startBasics();
    }, BASICS_TOUR_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [hasDocument, autoTourChecked, basicsCompleted, startBasics]);

  const { markSeen, toggle: toggleAi, openWithSummary, ask } = ai;
  const commands = useMemo(
    () =>
      buildCommands(
        {
          hasDocument,
          isProcessingText: isProcessingText,
          textChunkCount: textChunkCount,
          currentPage: viewer.currentPage,
          numPages: viewer.numPages,
          selectedText: selectedText,
          hasPassphrase: hasPassphrase,
          devMode,
          aiPanelOpen: ai.open,
          leftRailOpen: panels.isOpen('leftRail'),
          extractionMode: viewer.extractionMode,
          extractionsOpen: panels.isOpen('extractionsPanel'),
          collectionsOpen: panels.isOpen('collectionsPanel'),
          batchAnalysisOpen: panels.isOpen('batchAnalysisPanel'),
        },
        {
          openAiPanel: () => {
            markSeen();
            panels.open('aiPanel');
          },
          summarizeDocument: () => {
            markSeen();
            openWithSummary();
          },
          summarizePage: (page) => {
            markSeen();
            ask({ prompt: PAGE_AI_PROMPTS[0].prompt, page, autoSubmit: true });
          },
          toggleAiPanel: toggleAi,
          goToPage: ops.goToPage,
          toggleLeftRail: () => panels.toggle('leftRail'),
          // Extraction, extractions, collections and batch analysis are not in this version.
          find: find,
          nextPage: ops.goToNextPage,
          prevPage: ops.goToPrevPage,
          exportData: exportData,
          deleteAllData: () => panels.open('deleteDialog'),
          showShortcuts,
          basicsTour: basicsTour.start,
          advancedTour: advancedTour.start,
          featureFlags: () => panels.open('featureFlags'),
          storageQuotas: () => panels.open('storageQuotas'),
          prompt: (message) => window.prompt(message),
        },
      ),
    [hasDocument, isProcessingText, textChunkCount, selectedText, hasPassphrase, exportData, find, viewer, devMode, ai.open, panels, markSeen, openWithSummary, ask, toggleAi, ops, showShortcuts, basicsTour.start, advancedTour.start],
  );

  return { commands, paletteOpen, closePalette, basicsTour, advancedTour };
}
