import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { advance, stubPanelEngine } from './panelEngineStub';
import type { ConversationTurn, DocumentConversation } from './types';
import { usePanelConversation } from './usePanelConversation';

/** The engine's conversation store for a few documents, kept in memory. */
function stubConversations(initial: Record<string, ConversationTurn[]>) {
  const store = new Map(Object.entries(initial));
  let next = 1;
  const conversation = (fileHash: string): DocumentConversation | null => {
    const turns = store.get(fileHash);
    return turns ? { id: fileHash, turns, createdAt: 1, updatedAt: 2 } : null;
  };
  return stubPanelEngine({
    'panel.conversation': (args) => ({ conversation: conversation(String(args.fileHash)) }),
    'panel.addTurn': (args) => {
      const fileHash = String(args.fileHash);
      const turn = { ...(args.turn as ConversationTurn), id: `turn_${next}`, timestamp: next++ };
      store.set(fileHash, [...(store.get(fileHash) ?? []), turn]);
      return turn;
    },
    'panel.removeTurn': (args) => {
      const fileHash = String(args.fileHash);
      if (args.turnId === 'broken') throw new Error('Failed to remove turn');
      store.set(fileHash, (store.get(fileHash) ?? []).filter((turn) => turn.id !== args.turnId));
    },
    'panel.clearConversation': (args) => {
      store.delete(String(args.fileHash));
    },
  });
}

const turn = (id: string, question: string): ConversationTurn => ({ id, timestamp: 1, question, answer: `About ${question}`, scope: 'document', citations: [] });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('usePanelConversation', () => {
  it('loads the document and reads the store again after each add, remove and clear', async () => {
    const engine = stubConversations({ h1: [turn('a', 'q1'), turn('b', 'q2'), turn('c', 'q3'), turn('d', 'q4')] });
    const { result } = renderHook(() => usePanelConversation('h1'));
    await advance(0);
    expect(result.current.turns.map((t) => t.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(result.current.recentTurns.map((t) => t.id)).toEqual(['b', 'c', 'd']);
    expect(result.current.hasHistory).toBe(true);

    await act(() => result.current.addTurn({ question: 'q5', answer: 'a5', scope: 'page', citations: [2], pageNumber: 2 }));
    expect(engine.argsOf('panel.addTurn')).toEqual([{ fileHash: 'h1', turn: { question: 'q5', answer: 'a5', scope: 'page', citations: [2], pageNumber: 2 } }]);
    expect(result.current.turns.map((t) => t.question)).toEqual(['q1', 'q2', 'q3', 'q4', 'q5']);

    await act(() => result.current.removeTurn('b'));
    expect(engine.argsOf('panel.removeTurn')).toEqual([{ fileHash: 'h1', turnId: 'b' }]);
    expect(result.current.turns.map((t) => t.id)).toEqual(['a', 'c', 'd', 'turn_1']);

    await act(() => result.current.clearConversation());
    expect(result.current.conversation).toBeNull();
    expect(result.current.hasHistory).toBe(false);
    expect(engine.commands()).toEqual([
      'panel.conversation',
      'panel.addTurn',
      'panel.conversation',
      'panel.removeTurn',
      'panel.conversation',
      'panel.clearConversation',
      'panel.conversation',
    ]);
  });

  it('reports a failed change to the caller and as its error, without reloading', async () => {
    const engine = stubConversations({ h1: [turn('a', 'q1')] });
    const { result } = renderHook(() => usePanelConversation('h1'));
    await advance(0);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(() => expect(result.current.removeTurn('broken')).rejects.toThrow('Failed to remove turn'));
    expect(result.current.error).toBe('Failed to remove turn');
    expect(log).toHaveBeenCalledWith('Failed to remove turn:', expect.any(Error));
    expect(engine.commands()).toEqual(['panel.conversation', 'panel.removeTurn']);
    expect(result.current.turns.map((t) => t.id)).toEqual(['a']);
  });

  it('shows the new document only, even when the previous one answers last', async () => {
    let release: () => void = () => {};
    const slow = new Promise<void>((resolve) => (release = resolve));
    stubPanelEngine({
      'panel.conversation': async (args) => {
        if (args.fileHash === 'old') await slow;
        return { conversation: { id: args.fileHash, turns: [turn(String(args.fileHash), 'q')], createdAt: 1, updatedAt: 1 } };
      },
    });
    const { result, rerender } = renderHook(({ fileHash }) => usePanelConversation(fileHash), { initialProps: { fileHash: 'old' } });
    rerender({ fileHash: 'new' });
    await advance(0);
    release();
    await advance(0);
    expect(result.current.turns.map((t) => t.id)).toEqual(['new']);
    expect(result.current.isLoading).toBe(false);
  });
});
