/** The edit hub's tool list and the rules that keep its working copy. */

export type ToolId =
  | 'watermark'
  | 'merge'
  | 'split'
  | 'reorder'
  | 'text'
  | 'text-inline'
  | 'redact'
  | 'pii-redact'
  | 'images'
  | 'signature'
  | 'digital-signature'
  | 'annotations'
  | 'tools'
  | 'reduce-size';

export interface ToolInfo {
  id: ToolId;
  label: string;
  description: string;
}

export const TOOLS: readonly ToolInfo[] = [
  { id: 'watermark', label: 'Watermark', description: 'Add text watermarks to your PDF pages' },
  { id: 'merge', label: 'Merge', description: 'Combine multiple PDF files into one' },
  { id: 'split', label: 'Split', description: 'Extract or split pages from your PDF' },
  { id: 'reorder', label: 'Reorder', description: 'Rearrange the order of pages' },
  { id: 'text', label: 'Edit Region', description: 'Box-select + redact-and-replace. Works on any PDF including scans.' },
  {
    id: 'text-inline',
    label: 'Edit Text (Beta)',
    description: 'Click directly on words to edit (native-text PDFs only). Still in active development.',
  },
  { id: 'redact', label: 'Redact', description: 'Black out sensitive text permanently' },
  { id: 'pii-redact', label: 'PII Redact', description: 'Auto-detect and redact personal information' },
  { id: 'images', label: 'Images', description: 'Add images, logos, or stamps to pages' },
  { id: 'signature', label: 'Signature', description: 'Add your signature by drawing, typing, or uploading an image' },
  { id: 'digital-signature', label: 'Digital Sign', description: 'Add a legally-binding PKCS#7/CMS digital signature with your certificate' },
  { id: 'annotations', label: 'Annotate', description: 'Add sticky notes and freehand drawings to pages' },
  { id: 'tools', label: 'Page Tools', description: 'Insert blank pages, duplicate, compress PDF' },
  { id: 'reduce-size', label: 'Reduce Size', description: 'Aggressively shrink the file by rasterizing pages (loses text)' },
];

export function toolInfo(id: ToolId): ToolInfo {
  return TOOLS.find((tool) => tool.id === id) ?? (TOOLS[0] as ToolInfo);
}

// The hub reopens on the tool used last, for as long as the program runs.
let lastTool: ToolId = 'watermark';

export function lastUsedTool(): ToolId {
  return lastTool;
}

export function rememberTool(id: ToolId): void {
  lastTool = id;
}

/** What the hub knows of the workspace's open document. */
export interface SourceDocument {
  docId: string | null;
  fileHash: string;
  pageCount: number;
}

export function sameSource(a: SourceDocument, b: SourceDocument): boolean {
  return a.docId === b.docId && a.fileHash === b.fileHash && a.pageCount === b.pageCount;
}

export type SourceChange = 'none' | 'ignore' | 'adopt' | 'warn';

/**
 * How the open hub answers a change of the workspace's document. The hub's own live updates come
 * back as changes too: a source that already is the working copy is ignored, otherwise every edit
 * would raise the warning. Unedited, the hub follows the workspace; with edits it keeps them.
 */
export function sourceChange(previous: SourceDocument, next: SourceDocument, workingHash: string | null, modified: boolean): SourceChange {
  if (sameSource(previous, next)) return 'none';
  if (workingHash !== null && next.fileHash === workingHash && next.docId !== null) return 'ignore';
  return modified ? 'warn' : 'adopt';
}

export const SOURCE_CHANGED_WARNING = 'Source file changed while dialog is open. Your edits are preserved.';
export const SOURCE_CHANGED_WARNING_MS = 6000;
export const EDITS_APPLIED_NOTICE = 'PDF updated with your edits';
