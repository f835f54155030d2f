import { useCallback, useRef, useState, type ReactNode } from 'react';
import { Alert, Button, CircularProgress, Typography, type ButtonProps } from '@mui/material';

/** The hub's accent: the header gradient starts here, the current tool and drop targets use it. */
export const ACCENT = '#667eea';
export const ACCENT_END = '#764ba2';

/** Checkboxes, radios and their labels inside the tools: the accent colour, body-sized text. */
export const accentControl = { '&.Mui-checked': { color: ACCENT } } as const;
export const controlLabel = { typography: { variant: 'body2' } } as const;

export function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <Typography component="h3" variant="subtitle2" sx={{ fontWeight: 700, mb: 1.5 }}>
      {children}
    </Typography>
  );
}

/** A run that ignores a second start while one is going. */
export function useSingleRun(): [boolean, (task: () => Promise<void>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (task: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await task();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}

/** A contained button that shows a spinner and `busyLabel` while its run is going. */
export function BusyButton({ busy, busyLabel, children, ...rest }: ButtonProps & { busy: boolean; busyLabel: ReactNode }) {
  return (
    <Button variant="contained" startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined} {...rest}>
      {busy ? busyLabel : children}
    </Button>
  );
}

export function ToolMessages({
  error,
  success,
  onCloseError,
  onCloseSuccess,
}: {
  error: string | null;
  success?: string | null;
  onCloseError: () => void;
  onCloseSuccess?: () => void;
}) {
  return (
    <>
      {error && (
        <Alert severity="error" onClose={onCloseError} sx={{ mt: 2, whiteSpace: 'pre-line' }}>
          {error}
        </Alert>
      )}
      {success && (
        <Alert severity="success" onClose={onCloseSuccess} sx={{ mt: 2 }}>
          {success}
        </Alert>
      )}
    </>
  );
}
