import { invoke } from '../bridge';

/** The window event a PII redaction of the PDF sends with the identity it marked. */
export const REDACTION_COMPLETE_EVENT = 'pii-redaction-complete';

export interface PiiEntity {
  type: string;
  value: string;
  redactedValue: string;
  page: number;
  confidence: number;
}

export interface SanitizedDocument {
  id: number;
  fileHash: string;
  sanitizedAt: number;
  pdfRedacted?: boolean;
  riskLevel: string;
  entities: PiiEntity[];
  sanitizedChunks: { text: string; page: number }[];
  excludedEntities: string[];
}

export interface SanitizationReview {
  hasPii: boolean;
  riskLevel: string;
  entities: PiiEntity[];
  selected: string[];
  expanded: string[];
  groups: { type: string; label: string; color: string; entities: PiiEntity[] }[];
}

export interface PreviewSegment {
  text: string;
  label?: string;
  type?: string;
  color?: string;
}

export interface SanitizedPreview {
  pages: { page: number; chunks: PreviewSegment[][] }[];
  categories: { type: string; label: string; color: string; count: number }[];
  legend: { type: string; label: string; color: string }[];
}

/** The engine's sanitised copies: the store, the scan, the replacement and the preview. */
export const sanitizedEngine = {
  async get(fileHash: string): Promise<SanitizedDocument | null> {
    const r = await invoke<{ document?: SanitizedDocument | null } | null>('sanitized.get', { fileHash });
    return r?.document ?? null;
  },
  scan: (fileHash: string) => invoke<SanitizationReview>('sanitized.scan', { fileHash }),
  apply: (fileHash: string, review: SanitizationReview, selected: string[]) =>
    invoke<SanitizedDocument>('sanitized.apply', { fileHash, riskLevel: review.riskLevel, entities: review.entities, selected }),
  async preview(fileHash: string): Promise<SanitizedPreview | null> {
    return (await invoke<{ preview?: SanitizedPreview | null } | null>('sanitized.preview', { fileHash }))?.preview ?? null;
  },
};
