import { describe, expect, it, vi } from 'vitest';
import {
  buildCommands,
  fuzzyMatches,
  listCommands,
  loadRecentCommands,
  pageFromAnswer,
  RECENT_COMMANDS_KEY,
  saveRecentCommands,
  withRecentCommand,
  type CommandOperations,
  type CommandState,
} from './commands';

const STATE: CommandState = {
  hasDocument: true,
  isProcessingText: false,
  textChunkCount: 4,
  currentPage: 2,
  numPages: 5,
  selectedText: '',
  hasPassphrase: true,
  devMode: false,
  aiPanelOpen: false,
  leftRailOpen: true,
  extractionMode: false,
  extractionsOpen: false,
  collectionsOpen: false,
  batchAnalysisOpen: false,
};

function operations(overrides: Partial<CommandOperations> = {}): CommandOperations {
  const op = () => vi.fn();
  return {
    openAiPanel: op(),
    summarizeDocument: op(),
    summarizePage: op(),
    toggleAiPanel: op(),
    goToPage: op(),
    toggleLeftRail: op(),
    find: op(),
    nextPage: op(),
    prevPage: op(),
    exportData: op(),
    deleteAllData: op(),
    showShortcuts: op(),
    basicsTour: op(),
    advancedTour: op(),
    featureFlags: op(),
    storageQuotas: op(),
    prompt: () => null,
    ...overrides,
  };
}

const ids = (state: Partial<CommandState>, ops = operations()) =>
  listCommands(buildCommands({ ...STATE, ...state }, ops), '', []).rows.map((command) => command.id);

function memoryStore(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

describe('command palette filtering', () => {
  it.each([
    ['sdoc', 'Summarize Entire Document', true], // subsequence
    ['entire', 'Summarize Entire Document', true], // substring
    ['ENTIRE doc', 'Summarize Entire Document', true], // case does not matter
    ['docs', 'Summarize Entire Document', false], // no "s" after "doc"
    ['zzz', 'Summarize Entire Document', false],
    ['', 'Next Page', true],
    ['gtp', 'Go to Page...', true],
    ['pg', 'Go to Page...', true],
    ['...', 'Go to Page...', true],
    ['egap', 'Go to Page...', false], // order matters
  ])('%j against %j: %s', (query, text, expected) => {
    expect(fuzzyMatches(text, query)).toBe(expected);
  });

  it('lists what matches a label or a description, in table order; nothing for zzz', () => {
    const commands = buildCommands(STATE, operations());
    expect(listCommands(commands, 'sdoc', []).rows.map((c) => c.label)).toContain('Summarize Entire Document');
    // "hide the sidebar" is only in a description.
    expect(listCommands(commands, 'hide the sidebar', []).rows.map((c) => c.id)).toEqual(['toggle-outline']);
    expect(listCommands(commands, 'zzz', []).rows).toEqual([]);
    // A query is never a blank one: recents are not put first and not counted.
    expect(listCommands(commands, 'page', ['next-page']).recentCount).toBe(0);
  });

  it('without a query lists recent commands first, in recent order, then the rest in table order', () => {
    const commands = buildCommands(STATE, operations());
    const listing = listCommands(commands, '  ', ['keyboard-shortcuts', 'gone-command', 'go-to-page']);
    expect(listing.recentCount).toBe(2);
    expect(listing.rows.slice(0, 2).map((c) => c.id)).toEqual(['keyboard-shortcuts', 'go-to-page']);
    const rest = listing.rows.slice(2).map((c) => c.id);
    expect(rest).toEqual(commands.filter((c) => c.enabled && !['keyboard-shortcuts', 'go-to-page'].includes(c.id)).map((c) => c.id));
  });

  it('on the last page "Next Page" is not listed, even as a recent command', () => {
    const commands = buildCommands({ ...STATE, currentPage: 5 }, operations());
    const listing = listCommands(commands, '', ['next-page', 'prev-page']);
    expect(listing.rows.map((c) => c.id)).not.toContain('next-page');
    expect(listing.rows[0]?.id).toBe('prev-page');
    expect(listing.recentCount).toBe(1);
  });
});

describe('command enabling rules', () => {
  it('keeps the table order; developer rows only in developer mode', () => {
    const all = buildCommands({ ...STATE, devMode: true }, operations()).map((c) => c.id);
    expect(all).toEqual([
      'ai-summarize-document',
      'ai-summarize-page',
      'ai-summarize-selection',
      'toggle-ai-panel',
      'go-to-page',
      'toggle-outline',
      'toggle-extraction-mode',
      'toggle-extractions-panel',
      'toggle-collections-panel',
      'toggle-batch-analysis',
      'find-in-document',
      'next-page',
      'prev-page',
      'export-data',
      'delete-all-data',
      'keyboard-shortcuts',
      'basics-tour',
      'advanced-tour',
      'feature-flags',
      'storage-quotas',
    ]);
    expect(buildCommands(STATE, operations()).map((c) => c.id)).not.toContain('feature-flags');
  });

  it.each<[string, Partial<CommandState>, Partial<CommandOperations>, string[], string[]]>([
    ['without a document only the always-on rows', { hasDocument: false, numPages: 0, currentPage: 1 }, {}, ['delete-all-data', 'keyboard-shortcuts', 'basics-tour'], []],
    ['while text is processed no AI row but the selection', { isProcessingText: true, selectedText: 'word' }, {}, ['ai-summarize-selection'], ['ai-summarize-document', 'ai-summarize-page', 'toggle-ai-panel']],
    ['no chunks, no document summary', { textChunkCount: 0 }, {}, ['ai-summarize-page'], ['ai-summarize-document']],
    ['a blank selection is none', { selectedText: '  ' }, {}, [], ['ai-summarize-selection']],
    ['no passphrase, no export', { hasPassphrase: false }, {}, [], ['export-data']],
    ['first page, no previous', { currentPage: 1 }, {}, ['next-page'], ['prev-page']],
    ['a feature the workspace lacks is off', {}, { find: undefined }, [], ['find-in-document']],
    ['features not in this version are off', {}, {}, [], ['toggle-extraction-mode', 'toggle-extractions-panel', 'toggle-collections-panel', 'toggle-batch-analysis']],
  ])('%s', (_, state, ops, listed, unlisted) => {
    const rows = ids(state, operations(ops));
    if (state.hasDocument === false) expect(rows).toEqual(listed);
    for (const id of listed) expect(rows).toContain(id);
    for (const id of unlisted) expect(rows).not.toContain(id);
  });

  it('labels and descriptions follow the state', () => {
    const byId = (state: Partial<CommandState>) => new Map(buildCommands({ ...STATE, ...state }, operations()).map((c) => [c.id, c]));
    const open = byId({ aiPanelOpen: true, leftRailOpen: false, currentPage: 3 });
    expect(open.get('toggle-ai-panel')).toMatchObject({ label: 'Close AI Panel', description: 'Hide the AI tools panel' });
    expect(open.get('toggle-outline')?.description).toBe('Show the sidebar');
    expect(open.get('ai-summarize-page')?.description).toBe('Get an AI summary of page 3');
    expect(byId({}).get('toggle-ai-panel')?.label).toBe('Open AI Panel');
  });

  it.each([
    ['3', 3],
    ['3abc', 3],
    ['0', null],
    ['7.5', null], // reads as 7, past the last page
    ['5', 5],
    ['abc', null],
    [null, null],
  ])('"Go to Page..." for a 5-page document: %j goes to %j', (answer, page) => {
    expect(pageFromAnswer(answer, 5)).toBe(page);
    const goToPage = vi.fn();
    const prompt = vi.fn(() => answer);
    const command = buildCommands(STATE, operations({ goToPage, prompt })).find((c) => c.id === 'go-to-page');
    command?.action();
    expect(prompt).toHaveBeenCalledWith('Enter page number (1-5):');
    expect(goToPage.mock.calls).toEqual(page === null ? [] : [[page]]);
  });
});

describe('recent commands', () => {
  it('six different commands keep the five most recent; running a recent one moves it to the top', () => {
    const store = memoryStore();
    let recent: string[] = [];
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f']) {
      recent = withRecentCommand(recent, id);
      saveRecentCommands(store, recent);
    }
    expect(JSON.parse(store.getItem(RECENT_COMMANDS_KEY) ?? '')).toEqual(['f', 'e', 'd', 'c', 'b']);
    expect(withRecentCommand(recent, 'c')).toEqual(['c', 'f', 'e', 'd', 'b']);
  });

  it.each([
    ['absent', undefined, []],
    ['a list', '["x","y"]', ['x', 'y']],
    ['not a list', '{"x":1}', []],
    ['too long and mixed', '["a",1,"b","c","d","e","f"]', ['a', 'b', 'c', 'd', 'e']],
  ])('reads a stored value that is %s', (_, stored, expected) => {
    expect(loadRecentCommands(memoryStore(stored === undefined ? {} : { [RECENT_COMMANDS_KEY]: stored }))).toEqual(expected);
  });

  it('logs a stored value that is not JSON and reads it as none', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(loadRecentCommands(memoryStore({ [RECENT_COMMANDS_KEY]: '[not json' }))).toEqual([]);
    expect(error).toHaveBeenCalledWith('Failed to parse recent commands:', expect.anything());
  });
});
