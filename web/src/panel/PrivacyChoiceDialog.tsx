import { Alert, Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, Stack, Typography } from '@mui/material';
import type { Sanitization } from './useSanitization';

const CHIPS = [
  ['Emails', 'warning'],
  ['Phone Numbers', 'warning'],
  ['SSN/Tax IDs', 'error'],
  ['Addresses', 'warning'],
  ['Names', 'info'],
] as const;

function AlreadySanitized({ privacy }: { privacy: Sanitization }) {
  const name = privacy.waiting?.name;
  return (
    <>
      <DialogTitle id="privacy-choice-title">Document Already Sanitized</DialogTitle>
      <DialogContent>
        <Alert severity="success" sx={{ mb: 2 }}>
          This document has been sanitized. {privacy.record?.entities.length ?? 0} PII item(s) were redacted.
        </Alert>
        <Typography variant="body2">
          Your sanitized version will be used with <strong>{name}</strong>. Sensitive information has been replaced with
          placeholders like [EMAIL], [PHONE], etc.
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={privacy.cancelPrivacy}>Cancel</Button>
        <Button onClick={privacy.openSanitize}>Re-Sanitize</Button>
        <Button variant="contained" color="success" onClick={privacy.useSanitizedVersion}>
          Use Sanitized Version
        </Button>
      </DialogActions>
    </>
  );
}

function NotSanitized({ privacy }: { privacy: Sanitization }) {
  return (
    <>
      <DialogTitle id="privacy-choice-title">Protect Your Privacy</DialogTitle>
      <DialogContent>
        <Alert severity="warning" sx={{ mb: 2 }}>
          <strong>{privacy.waiting?.name}</strong> routes through external AI providers via Venice's anonymization proxy.
        </Alert>
        <Typography variant="body2" sx={{ mb: 2 }}>
          We recommend sanitizing your document first to remove personal information before using frontier models.
        </Typography>
        <Box sx={{ p: 2, bgcolor: 'action.hover', borderRadius: 1 }}>
          <Typography variant="subtitle2">What Sanitization Does:</Typography>
          <Box component="ul" sx={{ my: 1, pl: 3 }}>
            <li>Scans for emails, phone numbers, SSNs, addresses, names</li>
            <li>
              Uses a <strong>private</strong> Venice model (data never leaves Venice)
            </li>
            <li>Lets you review and confirm what gets redacted</li>
            <li>Saves sanitized version for future frontier model queries</li>
          </Box>
          <Stack direction="row" spacing={1} useFlexGap flexWrap="wrap">
            {CHIPS.map(([label, color]) => (
              <Chip key={label} label={label} color={color} variant="outlined" size="small" />
            ))}
          </Stack>
        </Box>
      </DialogContent>
      <DialogActions>
        <Button onClick={privacy.cancelPrivacy}>Cancel</Button>
        <Button color="warning" onClick={privacy.useAnyway}>
          Use Anyway
        </Button>
        <Button variant="contained" onClick={privacy.openSanitize}>
          Sanitize First
        </Button>
      </DialogActions>
    </>
  );
}

/** The choice an anonymised model asks for: its privacy, and the document's sanitised copy. */
export function PrivacyChoiceDialog({ privacy }: { privacy: Sanitization }) {
  return (
    <Dialog open={privacy.privacyOpen} onClose={privacy.cancelPrivacy} aria-labelledby="privacy-choice-title" maxWidth="sm">
      {privacy.record ? <AlreadySanitized privacy={privacy} /> : <NotSanitized privacy={privacy} />}
    </Dialog>
  );
}
