import { useEffect, useRef, useState } from 'react';
import { Alert, AlertTitle, Box, Button, CircularProgress, IconButton, Stack, Tooltip, Typography } from '@mui/material';
import { keyframes } from '@mui/material/styles';
import CheckIcon from '@mui/icons-material/Check';
import ContentCopyIcon from '@mui/icons-material/ContentCopy';
import StopCircleIcon from '@mui/icons-material/StopCircle';
import { useNotify } from '../shell/Notifications';
import { AnswerView, answerCopyText } from './AnswerView';
import { SentDetails } from './SentDetails';
import { formatElapsed, thinkingPhase } from './thinkingPhases';
import type { LiveAnswerState } from './useAskQuestion';
import type { AiError } from './types';

const blink = keyframes`
  0%, 49% { opacity: 1; }
  50%, 100% { opacity: 0; }
`;

/** Time since `startedAt`, refreshed every 100 ms. */
function useElapsed(startedAt: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 100);
    return () => clearInterval(timer);
  }, [startedAt]);
  return startedAt === null ? 0 : Math.max(0, now - startedAt);
}

function Thinking({ startedAt, onCancel }: { startedAt: number | null; onCancel: () => void }) {
  const elapsed = useElapsed(startedAt);
  return (
    <Stack direction="row" alignItems="center" spacing={2} sx={{ py: 1 }}>
      <CircularProgress size={18} aria-hidden />
      <Box sx={{ flex: 1 }}>
        <Typography variant="body2" aria-live="polite">
          {thinkingPhase(elapsed)}
        </Typography>
        <Typography variant="caption" color="text.secondary">
          {formatElapsed(elapsed)}
        </Typography>
      </Box>
      <Button size="small" variant="outlined" onClick={onCancel}>
        Cancel
      </Button>
    </Stack>
  );
}

const VISION_TEXT = {
  rendering: 'Rendering pages as images...',
  analyzing: 'Analyzing the page images...',
} as const;

function ResponseError({ error }: { error: AiError }) {
  return (
    <Alert severity={error.type === 'rate_limit' ? 'warning' : 'error'} sx={{ mt: 1 }}>
      <AlertTitle>{error.type === 'rate_limit' ? 'Rate Limit Reached' : 'AI Response Error'}</AlertTitle>
      {error.userMessage}
      {error.waitText && <Typography variant="caption" component="div">Estimated wait: {error.waitText}</Typography>}
    </Alert>
  );
}

function CopyAnswer({ text }: { text: string }) {
  const notify = useNotify();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(await answerCopyText(text));
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 1500);
      notify('Answer copied to clipboard');
    } catch (error) {
      console.warn('[AiPanel] Copy failed:', error);
      notify('Could not copy answer');
    }
  };
  const label = copied ? 'Copied' : 'Copy answer';
  return (
    <Tooltip title={label}>
      <IconButton size="small" aria-label={label} onClick={() => void copy()}>
        {copied ? <CheckIcon fontSize="small" color="success" /> : <ContentCopyIcon fontSize="small" />}
      </IconButton>
    </Tooltip>
  );
}

export interface LiveAnswerProps {
  live: LiveAnswerState;
  pageSources: Record<string, string>;
  onNavigate: (page: number) => void;
  onStop: () => void;
}

/** The answer being produced: thinking, streaming, complete, stopped or failed. */
export function LiveAnswer({ live, pageSources, onNavigate, onStop }: LiveAnswerProps) {
  const { stream, error, visionPhase, visionAnswer } = live;
  const vision = visionPhase !== 'idle';
  const text = visionAnswer?.text ?? stream.streamedText;
  const complete = visionAnswer !== null || stream.isComplete;
  const waiting = !vision && stream.status === 'waiting' && stream.streamedText === '';
  const streaming = !vision && stream.isStreaming && !waiting;

  return (
    <Box role="region" aria-label="AI response" aria-busy={stream.isStreaming || vision} sx={{ py: 1 }}>
      {vision && (
        <Stack direction="row" alignItems="center" spacing={2} sx={{ py: 1 }}>
          <CircularProgress size={18} aria-hidden />
          <Typography variant="body2" aria-live="polite">
            {VISION_TEXT[visionPhase]}
          </Typography>
        </Stack>
      )}
      {waiting && <Thinking startedAt={stream.startedAt} onCancel={onStop} />}
      {!vision && !waiting && text !== '' && (
        <Box sx={{ position: 'relative' }}>
          <AnswerView text={text} complete={complete} pageSources={pageSources} onNavigate={onNavigate} />
          {streaming && (
            <Box component="span" aria-hidden sx={{ display: 'inline-block', width: 8, height: 16, ml: 0.5, bgcolor: 'primary.main', verticalAlign: 'text-bottom', animation: `${blink} 1s step-end infinite` }} />
          )}
        </Box>
      )}
      {streaming && (
        <Button size="small" variant="outlined" color="error" startIcon={<StopCircleIcon />} onClick={onStop} sx={{ mt: 1 }}>
          Stop Generation
        </Button>
      )}
      {!vision && stream.status === 'stopped' && (
        <Typography variant="caption" color="text.secondary">
          Stopped
        </Typography>
      )}
      {!vision && error && <ResponseError error={error} />}
      {!vision && complete && text !== '' && (
        <Stack direction="row" alignItems="center" spacing={1} sx={{ mt: 1 }}>
          <CopyAnswer text={text} />
          <Typography variant="caption" color="text.secondary">
            Response complete
          </Typography>
        </Stack>
      )}
      {!vision && !stream.isStreaming && stream.egress && <SentDetails entry={stream.egress} />}
    </Box>
  );
}
