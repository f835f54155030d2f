import { Alert, AlertTitle, Box, Button, Link } from '@mui/material';
import type { Sanitization } from './useSanitization';

/** A link to the edit hub, where the PDF itself can be redacted. */
function EditorLink({ text, onOpenEditor }: { text: string; onOpenEditor?: () => void }) {
  if (!onOpenEditor) return null;
  return (
    <Box sx={{ mt: 0.5 }}>
      <Link component="button" type="button" variant="body2" onClick={onOpenEditor}>
        {text}
      </Link>
    </Box>
  );
}

/**
 * What an anonymised model will be sent: the sanitised copy, or the original text. Where the
 * panel can open the edit hub (`onOpenEditor`), it offers redacting the PDF itself.
 */
export function SanitizationNotice({ privacy, anonymized, onOpenEditor }: { privacy: Sanitization; anonymized: boolean; onOpenEditor?: () => void }) {
  const { record } = privacy;
  if (!anonymized) return null;
  if (privacy.useSanitized && record)
    return (
      <Alert severity="success" sx={{ mt: 1 }} action={<Button onClick={privacy.openPreview}>Preview</Button>}>
        <AlertTitle>🛡️ Privacy Protected</AlertTitle>
        {record.entities.length} PII items redacted • AI will only see sanitized text
        {!record.pdfRedacted && <EditorLink text="Want permanent redaction? Open Edit PDF" onOpenEditor={onOpenEditor} />}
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
      <EditorLink text="Or redact permanently in Edit PDF" onOpenEditor={onOpenEditor} />
    </Alert>
  );
}
