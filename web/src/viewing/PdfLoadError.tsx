import { Alert, AlertTitle, Box, Button, Typography } from '@mui/material';

/** The line under "PDF Load Error" for an engine message. */
export function loadErrorText(message: string): string {
  if (message.toLowerCase().includes('password')) return 'This PDF is password-protected. Please enter the password to view it.';
  if (message.includes('Invalid PDF') || message.toLowerCase().includes('corrupt')) {
    return 'This PDF appears to be corrupted or invalid. Try re-downloading the file.';
  }
  return `Failed to load PDF: ${message || 'Unknown error'}`;
}

/** Shown in place of the pages when the engine could not open the file. */
export function PdfLoadError({ message, fileName, onOpenAnother }: { message: string; fileName: string | null; onOpenAnother: () => void }) {
  return (
    <Box sx={{ flex: 1, display: 'grid', placeItems: 'center', p: 6 }}>
      <Alert severity="error" sx={{ maxWidth: 560, width: '100%' }} variant="outlined">
        <AlertTitle sx={{ fontWeight: 700 }}>PDF Load Error</AlertTitle>
        {fileName && (
          <Typography variant="body2" sx={{ fontWeight: 600, mb: 1, wordBreak: 'break-all' }}>
            {fileName}
          </Typography>
        )}
        <Typography variant="body2">{loadErrorText(message)}</Typography>
        <Typography variant="body2" color="text.secondary" sx={{ mt: 2 }}>
          The PDF might be corrupted, password-protected, or use unsupported features.
        </Typography>
        <Button size="small" variant="contained" color="error" onClick={onOpenAnother} sx={{ mt: 3 }}>
          Open another PDF
        </Button>
      </Alert>
    </Box>
  );
}
