import { invoke, listen, type Unlisten } from '../bridge';
import type { EditedDoc } from '../editing/api';
import type { PiiGroup, PiiMatch, PiiReview, RedactedValue } from './piiReview';
import type { ShownRegion } from './redactBoxes';

export type RedactionStyle = 'blackbox' | 'placeholder';

export const PII_PROGRESS_EVENT = 'kelvra:pii-progress';
/** Sent after a PII redaction with the scanned document's identity; the AI panel follows it. */

export interface PiiRedaction extends EditedDoc {
  summary: RedactedValue[];
  notLocated: string[];
}

export interface AddedValue {
  matches: PiiMatch[];
  groups: PiiGroup[];
  locatedCount: number;
}

/** Progress messages of the scan of `fileHash`. */
export function onPiiProgress(fileHash: string, callback: (message: string) => void): Promise<Unlisten> {
  return listen(PII_PROGRESS_EVENT, (payload) => {
    const event = payload as { fileHash?: unknown; message?: unknown } | null;
    if (event?.fileHash === fileHash && typeof event.message === 'string') callback(event.message);
  });
}

export const pii = {
  detect: (blob: string, fileHash: string) => invoke<PiiReview>('pii.detect', { blob, fileHash }),
  addValue: (blob: string, value: string, matches: PiiMatch[]) => invoke<AddedValue>('pii.addValue', { blob, value, matches }),
  /** The engine marks `scan.fileHash` and the result PII-redacted and tells the panel. */
  redact: (
    blob: string,
    matches: PiiMatch[],
    selected: string[],
    style: RedactionStyle,
    removeMetadata: boolean,
    name: string,
    scan: { fileHash: string; riskLevel: string },
  ) => invoke<PiiRedaction>('pii.redact', { blob, matches, selected, style, removeMetadata, name, ...scan }),
};

/** Black boxes drawn on the shown pages, burned in. */
export function addRedactions(blob: string, regions: ShownRegion[], removeMetadata: boolean, name: string): Promise<EditedDoc> {
  return invoke<EditedDoc>('editor.addRedactions', { blob, regions, removeMetadata, name });
}

export interface PageImage {
  blob: string;
  /** The page's size as displayed, in points. */
  width: number;
  height: number;
}

export async function pageImage(blob: string, page: number, scale: number): Promise<PageImage> {
  const result = await invoke<Partial<PageImage> | null>('editor.thumbnail', { blob, page, scale, quality: 0.9 });
  if (typeof result?.blob !== 'string' || typeof result.width !== 'number' || typeof result.height !== 'number')
    throw new Error('No page image returned');
  return { blob: result.blob, width: result.width, height: result.height };
}
