import { Alert, AlertTitle, Button } from '@mui/material';
import type { Sanitization } from './useSanitization';

/** What an anonymised model will be sent: the sanitised copy, or the original text. */
export function SanitizationNotice({ privacy, anonymized }: { privacy: Sanitization; anonymized: boolean }) {
  const { record } = privacy;
  if (!anonymized) return null;
  if (privacy.useSanitized && record)
    return (
      <Alert severity="success" sx={{ mt: 1 }} action={<Button onClick={privacy.openPreview}>Preview</Button>}>
        <AlertTitle>🛡️ Privacy Protected</AlertTitle>
        {record.entities.length} PII items redacted • AI will only see sanitized text
      </Alert>
    );
  if (record?.pdfRedacted)
    return (
      <Alert severity="success" sx={{ mt: 1 }}>
        <AlertTitle>Document PII Redacted</AlertTitle>
        PII was permanently removed via Edit PDF — safe to use with external AI
      </Alert>
    );
  return (
    <Alert severity="warning" sx={{ mt: 1 }} action={<Button onClick={privacy.openSanitize}>Sanitize Now</Button>}>
      <AlertTitle>⚠️ Document Not Sanitized</AlertTitle>
      Original text will be sent to external AI provider
    </Alert>
  );
}
