import { useEffect, useRef, type ReactNode } from 'react';
import { Box, Button, Chip, Stack, Typography } from '@mui/material';
import ForumOutlinedIcon from '@mui/icons-material/ForumOutlined';
import HistoryIcon from '@mui/icons-material/History';
import type { ConversationTurn } from './types';

function Bubble({ who, mine, children }: { who: string; mine: boolean; children: ReactNode }) {
  return (
    <Box sx={{ alignSelf: mine ? 'flex-end' : 'flex-start', maxWidth: mine ? '85%' : '100%', minWidth: 0 }}>
      <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 600, display: 'block', textAlign: mine ? 'right' : 'left', mb: 0.25 }}>
        {who}
      </Typography>
      <Box
        sx={{
          px: 1.5,
          py: 1,
          borderRadius: 2,
          borderTopRightRadius: mine ? 4 : undefined,
          borderTopLeftRadius: mine ? undefined : 4,
          bgcolor: mine ? 'primary.main' : 'action.hover',
          color: mine ? 'primary.contrastText' : 'text.primary',
          overflowWrap: 'anywhere',
        }}
      >
        {children}
      </Box>
    </Box>
  );
}

function AnswerBubble({ turn, onNavigate }: { turn: ConversationTurn; onNavigate(page: number): void }) {
  return (
    <Bubble who="Venice AI" mine={false}>
      <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap', lineHeight: 1.6 }}>
        {turn.answer}
      </Typography>
      {turn.citations.length > 0 && (
        <Stack direction="row" spacing={0.5} alignItems="center" useFlexGap flexWrap="wrap" sx={{ mt: 1 }}>
          <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 600 }}>
            Sources:
          </Typography>
          {turn.citations.map((page) => (
            <Chip
              key={page}
              size="small"
              variant="outlined"
              color="primary"
              label={`p.${page}`}
              onClick={() => onNavigate(page)}
              sx={{ height: 20, fontSize: 11 }}
            />
          ))}
        </Stack>
      )}
    </Bubble>
  );
}

export interface ConversationThreadProps {
  turns: ConversationTurn[];
  pendingQuestion: string | null;
  live: ReactNode;
  onNavigate(page: number): void;
  onOpenHistory(): void;
}

/** The document's questions and answers, then the question being answered and its live answer. */
export function ConversationThread({ turns, pendingQuestion, live, onNavigate, onOpenHistory }: ConversationThreadProps) {
  const scroller = useRef<HTMLDivElement>(null);

  // Keep the end in view as turns arrive and while an answer streams (`live` changes with each token).
  useEffect(() => {
    const box = scroller.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [turns.length, pendingQuestion, live]);

  if (turns.length === 0 && pendingQuestion === null && !live) {
    return (
      <Stack alignItems="center" spacing={1} sx={{ py: 4, px: 2, textAlign: 'center' }}>
        <ForumOutlinedIcon color="disabled" fontSize="large" />
        <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
          Ask Anything
        </Typography>
        <Typography variant="body2" color="text.secondary">
          Ask questions about your document and get AI-powered answers with citations.
        </Typography>
      </Stack>
    );
  }

  return (
    <Box>
      {turns.length > 0 && (
        <Box sx={{ display: 'flex', justifyContent: 'flex-end', mb: 0.5 }}>
          <Button size="small" startIcon={<HistoryIcon fontSize="small" />} onClick={onOpenHistory}>
            View full history & export
          </Button>
        </Box>
      )}
      <Stack
        ref={scroller}
        role="log"
        aria-label="Conversation"
        spacing={1.5}
        sx={{ maxHeight: 480, overflowY: 'auto', pr: 0.5 }}
      >
        {turns.map((turn) => (
          <Stack key={turn.id} spacing={1.5}>
            <Bubble who="You" mine>
              <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap' }}>
                {turn.question}
              </Typography>
            </Bubble>
            <AnswerBubble turn={turn} onNavigate={onNavigate} />
          </Stack>
        ))}
        {pendingQuestion !== null && (
          <Bubble who="You" mine>
            <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap' }}>
              {pendingQuestion}
            </Typography>
          </Bubble>
        )}
        {live && <Box sx={{ minWidth: 0 }}>{live}</Box>}
      </Stack>
    </Box>
  );
}
