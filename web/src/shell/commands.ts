import type { KeyValueStore } from '../storage/localStore';

/** Workspace commands for the command palette: the table, its enabling rules, filtering and recents. */

export type CommandCategory = 'ai' | 'annotation' | 'navigation' | 'file' | 'dev';

/** Names of the icons the palette draws (kept as names so the table stays plain data). */
export type CommandIcon =
  | 'summary'
  | 'page'
  | 'selection'
  | 'aiPanel'
  | 'goTo'
  | 'outline'
  | 'extract'
  | 'extractions'
  | 'collections'
  | 'batch'
  | 'find'
  | 'next'
  | 'previous'
  | 'export'
  | 'delete'
  | 'keyboard'
  | 'tour'
  | 'advancedTour'
  | 'flags'
  | 'storage';

export interface Command {
  id: string;
  label: string;
  description: string;
  icon: CommandIcon;
  category: CommandCategory;
  /** Display text only; the keys themselves are handled by the shortcut handler. */
  shortcut?: string;
  action: () => void;
  /** A disabled command is not listed. */
  enabled: boolean;
}

/** What the commands read from the workspace. */
export interface CommandState {
  hasDocument: boolean;
  isProcessingText: boolean;
  textChunkCount: number;
  currentPage: number;
  numPages: number;
  selectedText: string;
  hasPassphrase: boolean;
  devMode: boolean;
  aiPanelOpen: boolean;
  leftRailOpen: boolean;
  extractionMode: boolean;
  extractionsOpen: boolean;
  collectionsOpen: boolean;
  batchAnalysisOpen: boolean;
}

/**
 * What the commands call. An operation the workspace does not offer yet (its feature is not in
 * this version) is left out, and its command is disabled the way a missing document disables it.
 */
export interface CommandOperations {
  openAiPanel?: () => void;
  summarizeDocument?: () => void;
  summarizePage?: (page: number) => void;
  toggleAiPanel?: () => void;
  goToPage: (page: number) => void;
  toggleLeftRail: () => void;
  toggleExtractionMode?: () => void;
  toggleExtractionsPanel?: () => void;
  toggleCollectionsPanel?: () => void;
  toggleBatchAnalysis?: () => void;
  find?: () => void;
  nextPage: () => void;
  prevPage: () => void;
  exportData: () => void;
  deleteAllData: () => void;
  showShortcuts: () => void;
  basicsTour: () => void;
  advancedTour: () => void;
  featureFlags: () => void;
  storageQuotas: () => void;
  /** Asks the user for a line of text (the browser's prompt); null when cancelled. */
  prompt: (message: string) => string | null;
}

const never = () => {};

/** The page number typed into "Go to Page...": its leading whole number, if it names a page. */
export function pageFromAnswer(answer: string | null, numPages: number): number | null {
  if (answer === null) return null;
  const page = Number.parseInt(answer, 10);
  return Number.isInteger(page) && page >= 1 && page <= numPages ? page : null;
}

/** The command list in its fixed order; the two developer rows exist only in developer mode. */
export function buildCommands(s: CommandState, ops: CommandOperations): Command[] {
  const doc = s.hasDocument;
  const ready = doc && !s.isProcessingText;
  const P = s.currentPage;
  const N = s.numPages;
  // A command is enabled only when its rule holds and the operation behind it exists.
  const op = <T extends (...args: never[]) => void>(fn: T | undefined, rule: boolean) => ({ fn: fn ?? never, on: rule && fn !== undefined });
  const summarizeDoc = op(ops.summarizeDocument ?? ops.openAiPanel, ready && s.textChunkCount > 0);
  const summarizePage = op(ops.summarizePage, ready && P > 0);
  const summarizeSelection = op(ops.openAiPanel, doc && s.selectedText.trim() !== '');
  const toggleAi = op(ops.toggleAiPanel, ready);
  const extractMode = op(ops.toggleExtractionMode, doc);
  const extractions = op(ops.toggleExtractionsPanel, doc);
  const collections = op(ops.toggleCollectionsPanel, doc);
  const batch = op(ops.toggleBatchAnalysis, doc);
  const find = op(ops.find, doc);

  const commands: Command[] = [
    {
      id: 'ai-summarize-document',
      label: 'Summarize Entire Document',
      description: 'Generate an AI summary of the whole document',
      icon: 'summary',
      category: 'ai',
      action: summarizeDoc.fn,
      enabled: summarizeDoc.on,
    },
    {
      id: 'ai-summarize-page',
      label: 'Summarize Current Page',
      description: `Get an AI summary of page ${P}`,
      icon: 'page',
      category: 'ai',
      action: () => summarizePage.fn(P),
      enabled: summarizePage.on,
    },
    {
      id: 'ai-summarize-selection',
      label: 'Summarize Selection',
      description: 'Summarize the currently selected text',
      icon: 'selection',
      category: 'ai',
      action: summarizeSelection.fn,
      enabled: summarizeSelection.on,
    },
    {
      id: 'toggle-ai-panel',
      label: s.aiPanelOpen ? 'Close AI Panel' : 'Open AI Panel',
      description: s.aiPanelOpen ? 'Hide the AI tools panel' : 'Show the AI tools panel',
      icon: 'aiPanel',
      category: 'ai',
      action: toggleAi.fn,
      enabled: toggleAi.on,
    },
    {
      id: 'go-to-page',
      label: 'Go to Page...',
      description: 'Jump to a specific page number',
      icon: 'goTo',
      category: 'navigation',
      action: () => {
        const page = pageFromAnswer(ops.prompt(`Enter page number (1-${N}):`), N);
        if (page !== null) ops.goToPage(page);
      },
      enabled: doc && N > 0,
    },
    {
      id: 'toggle-outline',
      label: 'Toggle Outline',
      description: s.leftRailOpen ? 'Hide the sidebar' : 'Show the sidebar',
      icon: 'outline',
      category: 'navigation',
      action: ops.toggleLeftRail,
      enabled: doc,
    },
    {
      id: 'toggle-extraction-mode',
      label: s.extractionMode ? 'Exit Extraction Mode' : 'Enter Extraction Mode',
      description: s.extractionMode ? 'Return to normal viewing' : 'Select regions to extract tables/figures',
      icon: 'extract',
      category: 'annotation',
      action: extractMode.fn,
      enabled: extractMode.on,
    },
    {
      id: 'toggle-extractions-panel',
      label: s.extractionsOpen ? 'Close Extractions' : 'Open Extractions',
      description: s.extractionsOpen ? 'Hide extractions panel' : 'View all table/figure extractions',
      icon: 'extractions',
      category: 'annotation',
      action: extractions.fn,
      enabled: extractions.on,
    },
    {
      id: 'toggle-collections-panel',
      label: s.collectionsOpen ? 'Close Collections' : 'Open Collections',
      description: s.collectionsOpen ? 'Hide collections panel' : 'Manage document collections',
      icon: 'collections',
      category: 'annotation',
      action: collections.fn,
      enabled: collections.on,
    },
    {
      id: 'toggle-batch-analysis',
      label: s.batchAnalysisOpen ? 'Close Batch Analysis' : 'Open Batch Analysis',
      description: s.batchAnalysisOpen ? 'Hide batch image analysis panel' : 'Batch analyze all images in PDF',
      icon: 'batch',
      category: 'ai',
      action: batch.fn,
      enabled: batch.on,
    },
    {
      id: 'find-in-document',
      label: 'Find in Document',
      description: 'Search for text in the PDF',
      icon: 'find',
      category: 'navigation',
      shortcut: `${modifierLabel()}F`,
      action: find.fn,
      enabled: find.on,
    },
    {
      id: 'next-page',
      label: 'Next Page',
      description: 'Go to the next page',
      icon: 'next',
      category: 'navigation',
      shortcut: 'Shift+→',
      action: ops.nextPage,
      enabled: doc && P < N,
    },
    {
      id: 'prev-page',
      label: 'Previous Page',
      description: 'Go to the previous page',
      icon: 'previous',
      category: 'navigation',
      shortcut: 'Shift+←',
      action: ops.prevPage,
      enabled: doc && P > 1,
    },
    {
      id: 'export-data',
      label: 'Export Data',
      description: 'Export PDF with annotations and AI data',
      icon: 'export',
      category: 'file',
      shortcut: `${modifierLabel()}S`,
      action: ops.exportData,
      enabled: doc && s.hasPassphrase,
    },
    {
      id: 'delete-all-data',
      label: 'Delete All Data',
      description: 'Permanently delete all local data',
      icon: 'delete',
      category: 'file',
      action: ops.deleteAllData,
      enabled: true,
    },
    {
      id: 'keyboard-shortcuts',
      label: 'Keyboard Shortcuts',
      description: 'View all keyboard shortcuts',
      icon: 'keyboard',
      category: 'file',
      shortcut: '?',
      action: ops.showShortcuts,
      enabled: true,
    },
    {
      id: 'basics-tour',
      label: 'Basics Tour',
      description: 'Learn the fundamentals of Kelvra',
      icon: 'tour',
      category: 'file',
      action: ops.basicsTour,
      enabled: true,
    },
    {
      id: 'advanced-tour',
      label: 'Advanced Features Tour',
      description: 'Discover power-user features: model selection, extractions, and more',
      icon: 'advancedTour',
      category: 'file',
      action: ops.advancedTour,
      enabled: doc,
    },
  ];
  if (s.devMode) {
    commands.push(
      {
        id: 'feature-flags',
        label: 'Feature Flags',
        description: 'Toggle P2 feature flags (Dev Mode)',
        icon: 'flags',
        category: 'dev',
        action: ops.featureFlags,
        enabled: true,
      },
      {
        id: 'storage-quotas',
        label: 'Storage Quotas',
        description: 'View storage usage and manage documents',
        icon: 'storage',
        category: 'dev',
        action: ops.storageQuotas,
        enabled: true,
      },
    );
  }
  return commands;
}

// ---- modifier key ----------------------------------------------------------------------------

/** Command on macOS (a platform name containing "MAC"), Control elsewhere. */
export function isMacPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC');
}

/** The modifier as a shortcut's display text shows it: "⌘" on macOS, "Ctrl+" elsewhere. */
export function modifierLabel(mac: boolean = isMacPlatform()): string {
  return mac ? '⌘' : 'Ctrl+';
}

// ---- listing -----------------------------------------------------------------------------------

/** Lower-cased `query` is a substring of lower-cased `text`, or its characters appear there in order. */
export function fuzzyMatches(text: string, query: string): boolean {
  const haystack = text.toLowerCase();
  const needle = query.toLowerCase();
  if (haystack.includes(needle)) return true;
  let at = 0;
  for (const ch of needle) {
    at = haystack.indexOf(ch, at);
    if (at < 0) return false;
    at += ch.length;
  }
  return true;
}

export interface CommandListing {
  rows: Command[];
  /** The first `recentCount` rows are recent commands (only with an empty query). */
  recentCount: number;
}

/**
 * The palette's rows: enabled commands only. Without a query, the recent ones that still exist
 * first (most recent first), then the rest in table order; with one, those whose label or
 * description matches, in table order.
 */
export function listCommands(commands: readonly Command[], query: string, recentIds: readonly string[]): CommandListing {
  const enabled = commands.filter((command) => command.enabled);
  if (query.trim() !== '') {
    return { rows: enabled.filter((c) => fuzzyMatches(c.label, query) || fuzzyMatches(c.description, query)), recentCount: 0 };
  }
  const byId = new Map(enabled.map((command) => [command.id, command]));
  const recent = recentIds.flatMap((id) => byId.get(id) ?? []);
  const recentSet = new Set(recent);
  return { rows: [...recent, ...enabled.filter((command) => !recentSet.has(command))], recentCount: recent.length };
}

// ---- recent commands -----------------------------------------------------------------------------

export const RECENT_COMMANDS_KEY = 'commandPalette_recentCommands';
export const MAX_RECENT_COMMANDS = 5;

/** The stored recent ids; a value that is not JSON is logged and counts as none. */
export function loadRecentCommands(store: KeyValueStore): string[] {
  const raw = store.getItem(RECENT_COMMANDS_KEY);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string').slice(0, MAX_RECENT_COMMANDS) : [];
  } catch (error) {
    console.error('Failed to parse recent commands:', error);
    return [];
  }
}

/** `id` moved to the front; at most five kept. */
export function withRecentCommand(recent: readonly string[], id: string): string[] {
  return [id, ...recent.filter((other) => other !== id)].slice(0, MAX_RECENT_COMMANDS);
}

export function saveRecentCommands(store: KeyValueStore, recent: readonly string[]): void {
  store.setItem(RECENT_COMMANDS_KEY, JSON.stringify(recent));
}
