import type { AnnotationExportRequest, ExportedFormat } from './api';

export type ExportFormat = ExportedFormat | 'encrypted-zip';

export interface ExportFormatInfo {
  key: ExportFormat;
  label: string;
  description: string;
  extension: string;
  /** The encrypted bundle is listed but not offered yet. */
  available: boolean;
}

export const EXPORT_FORMATS: readonly ExportFormatInfo[] = [
  { key: 'markdown', label: 'Markdown', description: 'Human-readable format with formatted notes and citations', extension: '.md', available: true },
  { key: 'json', label: 'JSON', description: 'Structured data format for import into other tools', extension: '.json', available: true },
  { key: 'pdf', label: 'Annotated PDF', description: 'New PDF file with highlights burned in (experimental)', extension: '.pdf', available: true },
  { key: 'encrypted-zip', label: 'Encrypted ZIP', description: 'Secure backup with PDF and encrypted annotations', extension: '.zip', available: false },
];

export interface ExportOptions {
  includeHighlights: boolean;
  includeNotes: boolean;
  includeSummary: boolean;
}

export const DEFAULT_EXPORT_OPTIONS: ExportOptions = { includeHighlights: true, includeNotes: true, includeSummary: true };

/** Shown by the header's export action while there is no document or no active passphrase. */
export const EXPORT_NEEDS_ENCRYPTION = 'Please load a PDF and configure encryption (click "Auto-Secured" or "Custom Key" in the header)';
export const EXPORT_FAILED = 'Export failed. Please try again.';
export const PDF_EXPORT_NOTE = 'Annotated PDF export is experimental. Highlights are shown as text markers on each page.';

/** Notes are part of the highlights list, so they can only be chosen while highlights are. */
export function notesOptionEnabled(options: ExportOptions): boolean {
  return options.includeHighlights;
}

/** The engine request for `format` at `now`, with the date and time as the user's locale writes them. */
export function exportRequest(
  document: { fileHash: string; fileName: string },
  format: ExportedFormat,
  options: ExportOptions,
  now: Date,
  locale?: string,
): AnnotationExportRequest {
  return {
    fileHash: document.fileHash,
    fileName: document.fileName,
    format,
    includeHighlights: options.includeHighlights,
    includeNotes: options.includeHighlights && options.includeNotes,
    includeSummary: options.includeSummary,
    exportedDate: now.toLocaleDateString(locale),
    exportedTime: now.toLocaleTimeString(locale),
  };
}

export function exportFailureMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : EXPORT_FAILED;
}
