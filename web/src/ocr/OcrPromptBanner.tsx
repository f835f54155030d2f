import { useState } from 'react';
import { Alert, AlertTitle, Box, Button, Checkbox, FormControlLabel, IconButton, LinearProgress, Link, Stack, Typography } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { finishedText, finishedTitle, runLabel, runningCaption, scannedIntro, scannedTitle } from './bannerTexts';
import { OcrReviewDialog } from './OcrReviewDialog';
import { useOcrBanner, type BannerPhase, type OcrBanner } from './useOcrBanner';

export interface OcrPromptBannerProps {
  fileHash: string;
  docId: string | null;
  /** The open document's pages that look scanned and have no OCR text yet. */
  scannedPages: number[];
}

const MODE_TEXT = { device: 'Recognised on this device', service: 'Recognised by the AI service' } as const;

function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <Typography variant="body2" color="error" sx={{ mt: 1 }}>
      {text}
    </Typography>
  ) : null;
}

function InitialBody({ banner, count }: { banner: OcrBanner; count: number }) {
  return (
    <>
      <AlertTitle>{scannedTitle(count)}</AlertTitle>
      <Typography variant="body2">{scannedIntro(count)}</Typography>
      <FormControlLabel
        control={<Checkbox size="small" checked={banner.localOnly} onChange={(event) => banner.setLocalOnly(event.target.checked)} />}
        label="OCR on this device only"
        slotProps={{ typography: { variant: 'body2' } }}
        sx={{ mt: 0.5 }}
      />
      <Box>
        <Button size="small" variant="contained" color="warning" onClick={() => void banner.start()}>
          {runLabel(count)}
        </Button>
      </Box>
    </>
  );
}

function RunningBody({ banner, phase }: { banner: OcrBanner; phase: Extract<BannerPhase, { kind: 'running' }> }) {
  const { done, total } = phase.progress;
  return (
    <>
      <Typography variant="body2" aria-live="polite">
        {runningCaption(phase.progress, phase.elapsedMs)}
      </Typography>
      <LinearProgress variant="determinate" value={total > 0 ? (done / total) * 100 : 0} aria-label="OCR progress" sx={{ my: 1 }} />
      <Button size="small" variant="outlined" color="inherit" onClick={banner.cancel}>
        Cancel
      </Button>
    </>
  );
}

function ClearCache({ banner }: { banner: OcrBanner }) {
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <Link component="button" variant="body2" color="inherit" onClick={() => setAsking(true)}>
        Clear OCR cache
      </Link>
    );
  }
  return (
    <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
      <Typography variant="body2">Clear all OCR text for this doc?</Typography>
      <Button size="small" color="error" disabled={banner.clearing} onClick={() => void banner.clear().finally(() => setAsking(false))}>
        {banner.clearing ? 'Clearing…' : 'Yes, clear'}
      </Button>
      <Button size="small" color="inherit" disabled={banner.clearing} onClick={() => setAsking(false)}>
        Cancel
      </Button>
    </Stack>
  );
}

function FinishedBody({ banner, phase, onReview }: { banner: OcrBanner; phase: Extract<BannerPhase, { kind: 'finished' }>; onReview: () => void }) {
  const { complete } = phase;
  return (
    <>
      <AlertTitle>{finishedTitle(phase.count, phase.total, complete)}</AlertTitle>
      <Typography variant="body2">{finishedText(phase.count, complete)}</Typography>
      <Typography variant="caption" color="text.secondary" component="div">
        {MODE_TEXT[phase.mode]}
      </Typography>
      <Stack direction="row" spacing={1} sx={{ mt: 1 }} flexWrap="wrap" useFlexGap>
        <Button size="small" variant="contained" color={complete ? 'success' : 'warning'} disabled={banner.building} onClick={() => void banner.download()}>
          {banner.building ? 'Building…' : 'Download searchable copy'}
        </Button>
        {phase.count > 0 && (
          <Button size="small" variant="outlined" color="inherit" onClick={onReview}>
            Review OCR
          </Button>
        )}
        {!complete && (
          <Button size="small" variant="outlined" color="inherit" onClick={banner.retryRemaining}>
            Retry remaining pages
          </Button>
        )}
      </Stack>
      <ErrorLine text={banner.downloadError} />
      <Box sx={{ mt: 1 }}>
        <ClearCache banner={banner} />
      </Box>
    </>
  );
}

/** Offers OCR for the document's scanned pages, follows the run, and reports what it stored. */
export function OcrPromptBanner({ fileHash, docId, scannedPages }: OcrPromptBannerProps) {
  const banner = useOcrBanner({ fileHash, scannedPages, fileAvailable: docId !== null });
  const [dismissed, setDismissed] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  const { phase } = banner;
  if (dismissed || (phase.kind === 'initial' && scannedPages.length === 0)) return null;

  const success = phase.kind === 'finished' && phase.complete;
  const dismiss = (
    <IconButton size="small" color="inherit" aria-label="dismiss" onClick={() => setDismissed(true)}>
      <CloseIcon fontSize="small" />
    </IconButton>
  );
  return (
    <>
      <Alert
        component="section"
        role="region"
        aria-label="OCR"
        severity={success ? 'success' : 'warning'}
        {...(phase.kind === 'running' ? {} : { action: dismiss })}
        sx={{ mx: 3, mt: 2, '& .MuiAlert-message': { flex: 1, minWidth: 0 } }}
      >
        {phase.kind === 'initial' && <InitialBody banner={banner} count={scannedPages.length} />}
        {phase.kind === 'running' && <RunningBody banner={banner} phase={phase} />}
        {phase.kind === 'finished' && <FinishedBody banner={banner} phase={phase} onReview={() => setReviewing(true)} />}
        <ErrorLine text={banner.error} />
      </Alert>
      <OcrReviewDialog open={reviewing} onClose={() => setReviewing(false)} fileHash={fileHash} docId={docId} />
    </>
  );
}
