import { Alert, Button, IconButton, Stack } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';

export interface SessionNoticesProps {
  errorLine: string | null;
  onCloseError: () => void;
  /** The last document's name while it can be restored and no document is open. */
  restorableName: string | null;
  onRestore: () => void;
  onDismissRestore: () => void;
}

/** The lines under the header: the last error, and the offer to restore the last document. */
export function SessionNotices({ errorLine, onCloseError, restorableName, onRestore, onDismissRestore }: SessionNoticesProps) {
  return (
    <>
      {errorLine && (
        <Alert
          severity="error"
          sx={{ borderRadius: 0, flex: 'none' }}
          action={
            <IconButton size="small" aria-label="Close error" color="inherit" onClick={onCloseError}>
              <CloseIcon fontSize="small" />
            </IconButton>
          }
        >
          {errorLine}
        </Alert>
      )}
      {restorableName !== null && (
        <Alert
          severity="info"
          sx={{ borderRadius: 0, flex: 'none', alignItems: 'center' }}
          action={
            <Stack direction="row" spacing={1}>
              <Button size="small" variant="contained" onClick={onRestore}>
                Restore
              </Button>
              <Button size="small" color="inherit" onClick={onDismissRestore}>
                Dismiss
              </Button>
            </Stack>
          }
        >
          {`Your last PDF “${restorableName}” is available`}
        </Alert>
      )}
    </>
  );
}

export interface DocumentNoticesProps {
  /** Invite the user to the AI panel (never opened nor dismissed, and closed now). */
  aiHint: boolean;
  onTryAi: () => void;
  onDismissAiHint: () => void;
  /** The document has no text layer to speak of (known once its text has been processed). */
  imageOnly: boolean;
}

/** The lines above the open document; they are left out of a printout. */
export function DocumentNotices({ aiHint, onTryAi, onDismissAiHint, imageOnly }: DocumentNoticesProps) {
  return (
    <>
      {aiHint && (
        <Alert
          severity="info"
          icon={<span aria-hidden="true">✨</span>}
          sx={{ borderRadius: 0, flex: 'none', alignItems: 'center' }}
          data-no-print=""
          action={
            <Stack direction="row" spacing={1} alignItems="center">
              <Button size="small" variant="outlined" color="inherit" onClick={onTryAi}>
                Try AI
              </Button>
              <IconButton size="small" aria-label="Dismiss" color="inherit" onClick={onDismissAiHint}>
                ✕
              </IconButton>
            </Stack>
          }
        >
          Your document is ready — try asking AI a question about it
        </Alert>
      )}
      {imageOnly && (
        <Alert severity="warning" sx={{ borderRadius: 0, flex: 'none' }} data-no-print="">
          This PDF appears to be scanned/image-only. Text search, highlighting, and AI text features may be limited. Use AI Vision tools for best results.
        </Alert>
      )}
    </>
  );
}
