import { Box, Button, Paper, Stack, Typography } from '@mui/material';
import type { FallbackProps } from './ErrorBoundary';
import { supportEmail } from './appInfo';

export function reportIssueHref(message: string, address: string = supportEmail()): string {
  const subject = encodeURIComponent('Kelvra Error Report');
  const body = encodeURIComponent(
    `Error: ${message}\n\nPlease describe what you were doing when this error occurred:`,
  );
  return `mailto:${address}?subject=${subject}&body=${body}`;
}

/** Recovery view for the application and the edit hub. */
export function GeneralErrorFallback({ error, resetErrorBoundary }: FallbackProps) {
  return (
    <Box role="alert" sx={{ minHeight: '60vh', display: 'grid', placeItems: 'center', p: 4 }}>
      <Paper variant="outlined" sx={{ maxWidth: 520, p: 4, textAlign: 'center' }}>
        <Typography variant="h5" component="h1" gutterBottom>
          Something went wrong
        </Typography>
        <Typography color="text.secondary" sx={{ mb: 3 }}>
          We apologize for the inconvenience. This error has been logged and we'll investigate it.
        </Typography>
        <Stack direction="row" spacing={1.5} justifyContent="center" flexWrap="wrap" useFlexGap>
          <Button variant="contained" onClick={resetErrorBoundary}>
            Try Again
          </Button>
          <Button variant="outlined" onClick={() => window.location.reload()}>
            Reload Page
          </Button>
          <Button variant="text" component="a" href={reportIssueHref(error.message)}>
            Report Issue
          </Button>
        </Stack>
      </Paper>
    </Box>
  );
}
