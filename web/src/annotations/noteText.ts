/** Checks a note while it is typed, with the same rules the annotation store applies. */
export const MAX_NOTE_LENGTH = 10000;

export type NoteCheck = { isValid: true; sanitized: string } | { isValid: false; error: string };

const DANGEROUS = [/javascript:|vbscript:/i, /onload|onerror|onclick/i, /<iframe|<embed|<object/i];

export function sanitizeText(text: string): string {
  return text
    .replace(/<script\b[^>]*>[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<[^>]*>/g, '')
    .replace(/javascript:/gi, '')
    .replace(/on\w+\s*=/gi, '')
    .trim();
}

export function validateNoteText(text: string): NoteCheck {
  const trimmed = text.trim();
  if (trimmed.length > MAX_NOTE_LENGTH) {
    return { isValid: false, error: `Note must not exceed ${MAX_NOTE_LENGTH} characters` };
  }
  const sanitized = sanitizeText(trimmed);
  if (DANGEROUS.some((pattern) => pattern.test(trimmed))) {
    return { isValid: false, error: 'Note contains potentially dangerous content' };
  }
  return { isValid: true, sanitized };
}
