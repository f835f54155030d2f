import { useEffect, useState } from 'react';
import { Backdrop, Box, CircularProgress, LinearProgress, Paper, Typography } from '@mui/material';

/** The caption under "Loading PDF…" after `seconds` have passed. */
export function loadingCaption(seconds: number): string {
  const s = Math.floor(Math.max(0, seconds));
  if (seconds < 1) return 'Opening file…';
  if (seconds < 5) return `${s}s — preparing pages`;
  if (seconds < 15) return `${s}s — large or complex PDF, almost there`;
  return `${s}s — this one is taking a while…`;
}

const CAPTION_REFRESH_MS = 250;

/** Full-window backdrop while a document is being opened, with a thin running bar along the top. */
export function LoadingOverlay({ open }: { open: boolean }) {
  const [started, setStarted] = useState(0);
  const [now, setNow] = useState(0);

  useEffect(() => {
    if (!open) return;
    const start = performance.now();
    setStarted(start);
    setNow(start);
    const timer = window.setInterval(() => setNow(performance.now()), CAPTION_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [open]);

  return (
    <>
      {open && (
        <LinearProgress
          aria-hidden="true"
          sx={{ position: 'fixed', top: 0, left: 0, right: 0, height: 3, zIndex: (theme) => theme.zIndex.modal + 2 }}
        />
      )}
      <Backdrop open={open} sx={{ zIndex: (theme) => theme.zIndex.modal + 1, bgcolor: 'rgba(15, 23, 42, 0.45)', backdropFilter: 'blur(2px)' }}>
        <Paper
          role="status"
          aria-live="polite"
          elevation={12}
          sx={{ px: 10, py: 8, display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 3, minWidth: 300, borderRadius: 4 }}
        >
          <CircularProgress size={44} thickness={4} />
          <Typography variant="h6" sx={{ fontWeight: 600 }}>
            Loading PDF…
          </Typography>
          <Typography variant="body2" color="text.secondary" sx={{ fontVariantNumeric: 'tabular-nums' }}>
            {loadingCaption((now - started) / 1000)}
          </Typography>
        </Paper>
      </Backdrop>
    </>
  );
}

/** The 3-pixel bar along the top while the engine extracts the document's text. */
export function TextProcessingBar({ active, progress }: { active: boolean; progress: { page: number; total: number } | null }) {
  if (!active) return null;
  const value = progress && progress.total > 0 ? Math.min(100, (progress.page / progress.total) * 100) : null;
  return (
    <Box sx={{ position: 'fixed', top: 0, left: 0, right: 0, zIndex: (theme) => theme.zIndex.appBar + 2 }} data-no-print="">
      <LinearProgress
        aria-label="Extracting text for AI features"
        variant={value === null ? 'indeterminate' : 'determinate'}
        value={value ?? undefined}
        color="secondary"
        sx={{ height: 3 }}
      />
    </Box>
  );
}
