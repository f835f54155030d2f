import { invoke } from '../bridge';
import type { PercentRect } from './geometry';

export type AnnotationType = 'highlight' | 'underline' | 'strikethrough' | 'area-highlight' | 'note';

/** One mark on a document, as the annotation store keeps it (encrypted under the active passphrase). */
export interface Annotation {
  fileHash: string;
  page: number;
  type: AnnotationType;
  rect: PercentRect;
  color?: string;
  text?: string;
  id?: number;
}

export interface StoredAnnotation extends Annotation {
  id: number;
}

const TYPES: readonly string[] = ['highlight', 'underline', 'strikethrough', 'area-highlight', 'note'];

function isRect(value: unknown): value is PercentRect {
  const r = value as PercentRect | null;
  return !!r && [r.x, r.y, r.w, r.h].every((n) => typeof n === 'number' && Number.isFinite(n));
}

function toStored(value: unknown): StoredAnnotation | null {
  const a = value as Partial<StoredAnnotation> | null;
  if (!a || typeof a !== 'object') return null;
  if (typeof a.id !== 'number' || typeof a.page !== 'number' || !TYPES.includes(String(a.type)) || !isRect(a.rect)) {
    return null;
  }
  return {
    id: a.id,
    fileHash: typeof a.fileHash === 'string' ? a.fileHash : '',
    page: a.page,
    type: a.type as AnnotationType,
    rect: a.rect,
    ...(typeof a.color === 'string' ? { color: a.color } : {}),
    ...(typeof a.text === 'string' ? { text: a.text } : {}),
  };
}

/** The document's annotations that decrypt under the active passphrase, in creation order. */
export async function listAnnotations(fileHash: string): Promise<StoredAnnotation[]> {
  const result = await invoke<unknown>('annotations.list', { fileHash });
  return Array.isArray(result) ? result.map(toStored).filter((a): a is StoredAnnotation => a !== null) : [];
}

export async function saveAnnotation(annotation: Annotation): Promise<number> {
  const result = await invoke<{ id?: unknown } | null>('annotations.save', { annotation });
  if (typeof result?.id !== 'number') throw new Error('The annotation store returned no id');
  return result.id;
}

export async function updateAnnotation(id: number, annotation: Annotation): Promise<void> {
  await invoke('annotations.update', { id, annotation: { ...annotation, id } });
}

export async function deleteAnnotation(id: number): Promise<void> {
  await invoke('annotations.delete', { id });
}

export type ExportedFormat = 'markdown' | 'json' | 'pdf';

export interface AnnotationExportRequest {
  fileHash: string;
  fileName: string;
  format: ExportedFormat;
  includeHighlights: boolean;
  includeNotes: boolean;
  includeSummary: boolean;
  /** The export moment in the user's locale, written into the Markdown header. */
  exportedDate: string;
  exportedTime: string;
}

export interface ExportedFile {
  blob: string;
  name: string;
  mediaType: string;
}

/** Writes the notes export under the active passphrase; the result waits in the engine's blob store. */
export async function exportAnnotations(request: AnnotationExportRequest): Promise<ExportedFile> {
  const result = await invoke<Partial<ExportedFile> | null>('annotations.export', { ...request });
  if (typeof result?.blob !== 'string' || typeof result.name !== 'string') throw new Error('The export returned no file');
  return { blob: result.blob, name: result.name, mediaType: typeof result.mediaType === 'string' ? result.mediaType : '' };
}
