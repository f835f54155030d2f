import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { ConversationHistoryDialog } from './ConversationHistoryDialog';
import { advance, stubPanelEngine } from './panelEngineStub';
import type { ConversationTurn } from './types';
import { usePanelConversation } from './usePanelConversation';

const NOW = new Date('2026-03-10T12:00:00Z').getTime();
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

const turn = (id: string, ago: number, extra: Partial<ConversationTurn> = {}): ConversationTurn => ({
  id,
  timestamp: NOW - ago,
  question: `Question ${id}`,
  answer: `Answer ${id}`,
  scope: 'document',
  citations: [],
  ...extra,
});

function stubStore(initial: ConversationTurn[]) {
  let turns = [...initial];
  return stubPanelEngine({
    'panel.conversation': () => ({ conversation: turns.length ? { id: 'h1', turns, createdAt: 1, updatedAt: 2 } : null }),
    'panel.removeTurn': (args) => {
      turns = turns.filter((t) => t.id !== args.turnId);
    },
    'panel.clearConversation': () => {
      turns = [];
    },
    'panel.exportConversation': (args) => ({ blob: 'b9', name: `Lease-conversation-2026-03-10.${args.format === 'json' ? 'json' : 'md'}`, mediaType: 'application/json' }),
  });
}

function Harness({ onClose, onNavigate }: { onClose: () => void; onNavigate: (page: number) => void }) {
  const conversation = usePanelConversation('h1');
  return <ConversationHistoryDialog open onClose={onClose} conversation={conversation} documentName="Lease.pdf" fileHash="h1" onNavigate={onNavigate} />;
}

async function open(turns: ConversationTurn[]) {
  const engine = stubStore(turns);
  const onClose = vi.fn();
  const onNavigate = vi.fn();
  render(<Harness onClose={onClose} onNavigate={onNavigate} />);
  await advance(0);
  return { engine, onClose, onNavigate };
}

/** Each turn's header button, newest first. */
const headers = () => screen.getAllByRole('button').filter((button) => button.hasAttribute('aria-expanded') && !button.hasAttribute('aria-haspopup'));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Conversation History', () => {
  it('shows each turn with its age, newest first and only the newest open', async () => {
    const ages: [number, string][] = [
      [3 * 24 * HOUR, '3d ago'],
      [24 * HOUR, '1d ago'],
      [24 * HOUR - 1, '23h ago'],
      [HOUR, '1h ago'],
      [HOUR - 1, '59m ago'],
      [MINUTE, '1m ago'],
      [MINUTE - 1, 'Just now'],
      [0, 'Just now'],
    ];
    await open(ages.map(([ago], index) => turn(`t${index}`, ago)));
    expect(screen.getByText('Conversation History')).toBeTruthy();
    expect(screen.getByText('8 questions')).toBeTruthy();
    const shown = headers().map((header) => [header.textContent, header.getAttribute('aria-expanded')]);
    expect(shown).toEqual(
      [...ages].reverse().map(([, age], index) => [`Question t${ages.length - 1 - index}${age}`, index === 0 ? 'true' : 'false']),
    );

    fireEvent.click(screen.getByRole('button', { name: 'Expand all' }));
    expect(headers().map((header) => header.getAttribute('aria-expanded'))).toEqual(Array(8).fill('true'));
    fireEvent.click(screen.getByRole('button', { name: 'Collapse all' }));
    expect(headers().map((header) => header.getAttribute('aria-expanded'))).toEqual(Array(8).fill('false'));
    fireEvent.click(headers()[2] as HTMLElement);
    expect(headers().map((header) => header.getAttribute('aria-expanded'))).toEqual(['false', 'false', 'true', 'false', 'false', 'false', 'false', 'false']);
  });

  it('leads a citation to its page and closes; removes a single turn', async () => {
    const { engine, onClose, onNavigate } = await open([
      turn('old', HOUR, { scope: 'selection' }),
      turn('new', MINUTE, { scope: 'page', pageNumber: 4, citations: [4, 7], model: 'qwen-vision' }),
    ]);
    expect(screen.getByText('2 questions')).toBeTruthy();
    const details = screen.getByText('Answer new').closest('.MuiAccordionDetails-root') as HTMLElement;
    expect(within(details).getByText('Question')).toBeTruthy();
    expect(within(details).getByText('Answer')).toBeTruthy();
    expect(within(details).getByText('Citations:')).toBeTruthy();
    expect(within(details).getAllByText(/^Page \d$/).map((chip) => chip.textContent)).toEqual(['Page 4', 'Page 4', 'Page 7']);
    expect(within(details).getByText('qwen-vision')).toBeTruthy();

    fireEvent.click(within(details).getByRole('button', { name: 'Page 7' }));
    expect(onNavigate.mock.calls).toEqual([[7]]);
    expect(onClose).toHaveBeenCalledTimes(1);

    fireEvent.click(within(details).getByRole('button', { name: 'Remove this turn' }));
    await advance(0);
    expect(engine.argsOf('panel.removeTurn')).toEqual([{ fileHash: 'h1', turnId: 'new' }]);
    expect(screen.getByText('1 question')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Expand all' }));
    expect(within(screen.getByText('Answer old').closest('.MuiAccordionDetails-root') as HTMLElement).getByText('Selection')).toBeTruthy();
  });

  it('clears only after confirming, then closes', async () => {
    const { engine, onClose } = await open([turn('a', 0)]);
    const clear = () => fireEvent.click(screen.getByLabelText('Clear all conversation history').querySelector('button') as HTMLElement);
    clear();
    expect(screen.getByText('Clear all conversation history? This cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(500);
    expect(engine.argsOf('panel.clearConversation')).toEqual([]);
    expect(screen.queryByText('Clear all conversation history? This cannot be undone.')).toBeNull();

    clear();
    const confirm = screen.getByText('Clear all conversation history? This cannot be undone.').closest('[role="dialog"]') as HTMLElement;
    fireEvent.click(within(confirm).getByRole('button', { name: 'Clear' }));
    await advance(0);
    expect(engine.argsOf('panel.clearConversation')).toEqual([{ fileHash: 'h1' }]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByText('No conversation history yet')).toBeTruthy();
  });

  it('without turns says so and offers no export', async () => {
    await open([]);
    expect(screen.getByText('0 questions')).toBeTruthy();
    expect(screen.getByText('No conversation history yet')).toBeTruthy();
    expect(screen.getByText('Ask questions to start a conversation')).toBeTruthy();
    expect(screen.getByText('Conversations are stored locally and persist across sessions')).toBeTruthy();
    const exportButton = screen.getByRole('button', { name: 'Export' }) as HTMLButtonElement;
    expect(exportButton.disabled).toBe(true);
    expect(exportButton.parentElement?.getAttribute('aria-label')).toBe('No conversation to export');
  });

  it('exports in the chosen format and downloads the engine’s file', async () => {
    const clicks: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.getAttribute('href') ?? '', download: this.download });
    });
    const { engine } = await open([turn('a', 0)]);
    const exportButton = screen.getByRole('button', { name: 'Export' });
    expect(exportButton.parentElement?.getAttribute('aria-label')).toBe('Export conversation history');
    fireEvent.click(exportButton);
    const menu = screen.getByRole('menu');
    expect(within(menu).getByText('Select Export Format')).toBeTruthy();
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'Markdown (.md)Formatted with headers and citations',
      'JSON (.json)Full metadata with timestamps',
      'Plain Text (.txt)Simple text format',
    ]);
    fireEvent.click(within(menu).getByText('JSON (.json)'));
    await advance(0);
    expect(engine.argsOf('panel.exportConversation')).toEqual([
      { fileHash: 'h1', documentName: 'Lease.pdf', format: 'json', exportDate: new Date(NOW).toLocaleString() },
    ]);
    expect(clicks).toEqual([{ href: '/blob/b9', download: 'Lease-conversation-2026-03-10.json' }]);
  });
});
