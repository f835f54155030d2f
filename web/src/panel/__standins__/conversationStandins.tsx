// Temporary stand-ins for the conversation components while their real files are written
// elsewhere; conversationParts.ts re-exports these until then.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Box, Button, Chip, Stack, Typography } from '@mui/material';
import { invoke } from '../../bridge';
import type { ConversationTurn, DocumentConversation } from '../types';

export function usePanelConversation(fileHash: string) {
  const [conversation, setConversation] = useState<DocumentConversation | null>(null);
  const reload = useCallback(async () => {
    if (!fileHash) return;
    try {
      const r = await invoke<{ conversation?: DocumentConversation | null } | null>('panel.conversation', { fileHash });
      setConversation(r?.conversation ?? null);
    } catch (error) {
      console.warn('[stand-in] panel.conversation failed:', error);
    }
  }, [fileHash]);
  useEffect(() => void reload(), [reload]);
  const turns = conversation?.turns ?? [];
  const nothing = async () => {};
  return {
    conversation,
    turns,
    recentTurns: turns.slice(-3),
    isLoading: false,
    error: null as string | null,
    addTurn: async (_turn: Omit<ConversationTurn, 'id' | 'timestamp'>) => {},
    clearConversation: nothing,
    removeTurn: async (_id: string) => {},
    reload,
    hasHistory: turns.length > 0,
  };
}

export function AnswerView(props: { text: string; complete: boolean; pageSources: Record<string, string>; onNavigate(page: number): void }) {
  return <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap' }}>{props.text}</Typography>;
}

export async function answerCopyText(text: string): Promise<string> {
  return text;
}

export function ConversationThread(props: {
  turns: ConversationTurn[];
  pendingQuestion: string | null;
  live: ReactNode;
  onNavigate(page: number): void;
  onOpenHistory(): void;
}) {
  return (
    <Stack spacing={1}>
      {props.turns.map((turn) => (
        <Box key={turn.id}>
          <Typography variant="body2">You: {turn.question}</Typography>
          <Typography variant="body2">Venice AI: {turn.answer}</Typography>
          {turn.citations.map((page) => (
            <Chip key={page} size="small" label={`p.${page}`} onClick={() => props.onNavigate(page)} />
          ))}
        </Box>
      ))}
      {props.pendingQuestion !== null && <Typography variant="body2">You: {props.pendingQuestion}</Typography>}
      {props.live}
      {props.turns.length > 0 && <Button onClick={props.onOpenHistory}>View full history & export</Button>}
    </Stack>
  );
}

export function ConversationHistoryDialog(props: {
  open: boolean;
  onClose(): void;
  conversation: ReturnType<typeof usePanelConversation>;
  documentName: string;
  fileHash: string;
  onNavigate(page: number): void;
}) {
  return props.open ? <Button onClick={props.onClose}>Close history</Button> : null;
}

export function SuggestedQuestions(_props: { fileHash: string; enabled: boolean; documentType?: string; onPick(question: string): void }) {
  return null;
}

export function VisionSection(_props: { fileHash: string; docId: string | null; currentPage: number; onNavigate(page: number): void }) {
  return null;
}
