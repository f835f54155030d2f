import { Alert, AlertTitle, Box, Button, CircularProgress, LinearProgress, Stack, Typography } from '@mui/material';
import PersonSearchIcon from '@mui/icons-material/PersonSearch';
import { ACCENT } from '../editing/ToolParts';
import { redactedOnText, type RedactedValue } from './piiReview';

export function PiiIdle({ error, onScan, onCloseError }: { error: string | null; onScan: () => void; onCloseError: () => void }) {
  return (
    <Stack spacing={2} alignItems="center" sx={{ textAlign: 'center', py: 2 }}>
      <PersonSearchIcon sx={{ fontSize: 48, color: ACCENT }} />
      <Typography component="h3" variant="h6" sx={{ fontWeight: 700 }}>
        Auto-Detect &amp; Redact Personal Information
      </Typography>
      <Typography variant="body2" color="text.secondary">
        Scans your PDF for names, emails, phone numbers, SSNs, and other PII using AI. Review what was found, choose a redaction style, and download a sanitized
        copy.
      </Typography>
      <Typography variant="caption" color="text.secondary">
        Powered by Venice Private AI — your document text is processed on Venice&apos;s private infrastructure and never shared with third parties
      </Typography>
      <Button variant="contained" onClick={onScan} sx={{ bgcolor: ACCENT }}>
        Scan for Personal Information
      </Button>
      {error && (
        <Alert
          severity="error"
          onClose={onCloseError}
          action={
            <Stack direction="row">
              <Button color="inherit" size="small" onClick={onScan}>
                Retry
              </Button>
            </Stack>
          }
          sx={{ width: '100%', textAlign: 'left' }}
        >
          <AlertTitle>PII scan failed</AlertTitle>
          {error}
        </Alert>
      )}
    </Stack>
  );
}

export function PiiBusy({ heading, lines }: { heading: string; lines: string[] }) {
  return (
    <Stack spacing={1.5} alignItems="center" sx={{ textAlign: 'center', py: 3 }} role="status">
      <CircularProgress aria-label={heading} />
      <Typography sx={{ fontWeight: 700 }}>{heading}</Typography>
      {lines.map((line) => (
        <Typography key={line} variant="body2" color="text.secondary">
          {line}
        </Typography>
      ))}
    </Stack>
  );
}

export function PiiScanning({ progress }: { progress: string }) {
  return (
    <Box>
      <PiiBusy
        heading="Scanning for Personal Information..."
        lines={[progress, 'Using Venice Private AI — your data stays secure', 'This can take 30-60 seconds for multi-page documents'].filter(Boolean)}
      />
      <LinearProgress />
    </Box>
  );
}

export function PiiDone({
  summary,
  notLocated,
  onDownload,
  onOpenAiPanel,
}: {
  summary: RedactedValue[];
  notLocated: string[];
  onDownload: () => void;
  onOpenAiPanel?: () => void;
}) {
  return (
    <Alert severity="success" sx={{ '& .MuiAlert-message': { width: '100%' } }}>
      <AlertTitle>Redaction Complete — {summary.length} item(s) redacted</AlertTitle>
      {summary.map((entry) => (
        <Typography key={`${entry.type}:${entry.value}`} variant="body2">
          {entry.type}: &quot;{entry.value}&quot; {redactedOnText(entry.pages)}
        </Typography>
      ))}
      {notLocated.length > 0 && (
        <Typography variant="body2" sx={{ mt: 1 }}>
          Could not locate on any page: {notLocated.join(', ')}
        </Typography>
      )}
      <Stack direction="row" spacing={1} sx={{ mt: 1.5 }}>
        <Button variant="contained" color="success" size="small" onClick={onDownload}>
          Download Redacted Copy
        </Button>
        {onOpenAiPanel && (
          <Button variant="outlined" size="small" onClick={onOpenAiPanel}>
            Open AI Tools
          </Button>
        )}
      </Stack>
    </Alert>
  );
}
