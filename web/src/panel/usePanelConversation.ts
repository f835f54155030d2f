import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { ConversationTurn, DocumentConversation } from './types';

/** How many of the latest turns go with a follow-up question. */
const RECENT_TURNS = 3;
const NO_TURNS: ConversationTurn[] = [];

export interface PanelConversation {
  conversation: DocumentConversation | null;
  turns: ConversationTurn[];
  recentTurns: ConversationTurn[];
  isLoading: boolean;
  error: string | null;
  addTurn(turn: Omit<ConversationTurn, 'id' | 'timestamp'>): Promise<void>;
  clearConversation(): Promise<void>;
  removeTurn(id: string): Promise<void>;
  reload(): Promise<void>;
  hasHistory: boolean;
}

/**
 * The document's stored conversation. It loads when the document changes and again after every
 * change made through it; changes that fail set `error` and reject towards the caller.
 */
export function usePanelConversation(fileHash: string): PanelConversation {
  const [conversation, setConversation] = useState<DocumentConversation | null>(null);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Only the newest load may land, so a slow answer for the previous document is dropped.
  const loadSeq = useRef(0);

  const reload = useCallback(async () => {
    const seq = ++loadSeq.current;
    if (!fileHash) {
      setConversation(null);
      return;
    }
    setIsLoading(true);
    try {
      const result = await invoke<{ conversation?: DocumentConversation | null } | null>('panel.conversation', { fileHash });
      if (seq !== loadSeq.current) return;
      setConversation(result?.conversation ?? null);
      setError(null);
    } catch (failure) {
      if (seq !== loadSeq.current) return;
      console.error('Failed to load conversation:', failure);
      setError('Failed to load conversation');
    } finally {
      if (seq === loadSeq.current) setIsLoading(false);
    }
  }, [fileHash]);

  useEffect(() => {
    setConversation(null);
    setError(null);
    void reload();
  }, [reload]);

  const change = useCallback(
    async (command: string, args: Record<string, unknown>, message: string) => {
      try {
        await invoke(command, { fileHash, ...args });
      } catch (failure) {
        console.error(`${message}:`, failure);
        setError(message);
        throw failure;
      }
      await reload();
    },
    [fileHash, reload],
  );

  const addTurn = useCallback(
    (turn: Omit<ConversationTurn, 'id' | 'timestamp'>) => change('panel.addTurn', { turn }, 'Failed to add turn'),
    [change],
  );
  const removeTurn = useCallback(
    (turnId: string) => change('panel.removeTurn', { turnId }, 'Failed to remove turn'),
    [change],
  );
  const clearConversation = useCallback(
    () => change('panel.clearConversation', {}, 'Failed to clear conversation'),
    [change],
  );

  const turns = conversation?.turns ?? NO_TURNS;
  return {
    conversation,
    turns,
    recentTurns: turns.slice(-RECENT_TURNS),
    isLoading,
    error,
    addTurn,
    clearConversation,
    removeTurn,
    reload,
    hasHistory: turns.length > 0,
  };
}
