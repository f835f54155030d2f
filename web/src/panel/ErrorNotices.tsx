import { useEffect, useState } from 'react';
import { Alert, AlertTitle, Box, Button, IconButton, Snackbar, Typography } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { panelEngine } from './panelEngine';
import type { AiError } from './types';

/** The panel's error area: a plain refusal, or a classified failure with the question to retry. */
export interface PanelNotice {
  plain: string | null;
  error: AiError | null;
  preservedQuestion: string | null;
}

export const BOTTOM_NOTICE_MS = 10_000;

/** Seconds left of a rate limit's wait, counted down once a second, with their text. */
export function useRetryCountdown(error: AiError | null): { seconds: number; text: string } {
  const wait = error?.type === 'rate_limit' && error.waitTimeSeconds && error.waitTimeSeconds > 0 ? error.waitTimeSeconds : 0;
  const [seconds, setSeconds] = useState(wait);
  const [text, setText] = useState(error?.waitText ?? '');

  useEffect(() => {
    setSeconds(wait);
    setText(error?.waitText ?? '');
    if (wait <= 0) return;
    const timer = setInterval(() => setSeconds((s) => (s > 1 ? s - 1 : 0)), 1000);
    return () => clearInterval(timer);
  }, [error, wait]);

  useEffect(() => {
    if (seconds <= 0) return;
    let live = true;
    panelEngine.formatWait(seconds).then(
      (formatted) => live && formatted && setText(formatted),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [seconds]);

  return { seconds, text };
}

export interface ErrorNoticesProps {
  notice: PanelNotice;
  onClose: () => void;
  onRetry: (question: string) => void;
}

/** The alert at the top of the panel and the notice at the bottom of the window. */
export function ErrorNotices({ notice, onClose, onRetry }: ErrorNoticesProps) {
  const { error, plain, preservedQuestion } = notice;
  const countdown = useRetryCountdown(error);
  const [bottomOpen, setBottomOpen] = useState(false);
  const rateLimit = error?.type === 'rate_limit';

  useEffect(() => {
    setBottomOpen(error !== null);
    if (!error || error.type === 'rate_limit') return;
    const timer = setTimeout(() => setBottomOpen(false), BOTTOM_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [error]);

  const waiting = countdown.seconds > 0;
  const canRetry = !!error?.retryable && preservedQuestion !== null;
  const retry = () => {
    if (preservedQuestion === null) return;
    setBottomOpen(false);
    onRetry(preservedQuestion);
  };

  return (
    <>
      {plain && (
        <Alert severity="error" onClose={onClose} sx={{ mx: 3, mt: 2 }}>
          {plain}
        </Alert>
      )}
      {error && (
        <Alert
          severity={rateLimit ? 'warning' : 'error'}
          onClose={onClose}
          sx={{ mx: 3, mt: 2 }}
          action={
            canRetry ? (
              <Button color="inherit" size="small" disabled={waiting} onClick={retry}>
                {waiting ? `Wait ${countdown.seconds}s` : 'Retry'}
              </Button>
            ) : undefined
          }
        >
          <Typography variant="body2">{error.userMessage}</Typography>
          {waiting && countdown.text && <Typography variant="caption">Rate limit resets in {countdown.text}</Typography>}
        </Alert>
      )}
      <Snackbar open={bottomOpen && error !== null} anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}>
        <Alert
          severity="warning"
          variant="filled"
          role="alert"
          action={
            <Box sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
              {canRetry && (
                <Button color="inherit" size="small" disabled={waiting} onClick={retry} aria-label="Retry">
                  {waiting ? `${countdown.seconds}s` : 'Retry'}
                </Button>
              )}
              <IconButton color="inherit" size="small" aria-label="Close" onClick={() => setBottomOpen(false)}>
                <CloseIcon fontSize="small" />
              </IconButton>
            </Box>
          }
        >
          <AlertTitle>AI temporarily unavailable</AlertTitle>
          {error?.userMessage || 'Please try again in a moment.'}
          {waiting && countdown.text && <Typography variant="caption" component="div">Wait time: {countdown.text}</Typography>}
        </Alert>
      </Snackbar>
    </>
  );
}
