import { Alert, AlertTitle, Box, Button, Stack } from '@mui/material';
import type { FallbackProps } from './ErrorBoundary';
import { viewerErrorCase } from './viewerErrorCase';

export const CLEAR_CURRENT_PDF_EVENT = 'clearCurrentPDF';

/** Recovery view for the page viewer. */
export function ViewerErrorFallback({ error, resetErrorBoundary }: FallbackProps) {
  const c = viewerErrorCase(error.message);
  return (
    <Box sx={{ p: 3, maxWidth: 640, mx: 'auto' }}>
      <Alert severity={c.severity} icon={<span aria-hidden="true">{c.icon}</span>}>
        <AlertTitle>{c.title}</AlertTitle>
        {c.text}
        <Stack direction="row" spacing={1} sx={{ mt: 2 }}>
          <Button size="small" variant="contained" color={c.severity} onClick={resetErrorBoundary}>
            {c.retryLabel}
          </Button>
          <Button
            size="small"
            variant="outlined"
            color={c.severity}
            onClick={() => {
              // The document is cleared first, so the reset does not retry the failed file.
              window.dispatchEvent(new Event(CLEAR_CURRENT_PDF_EVENT));
              resetErrorBoundary();
            }}
          >
            Upload Different File
          </Button>
        </Stack>
      </Alert>
    </Box>
  );
}
