import { invoke, uploadBlob } from '../bridge';
import { currentFileBlob } from '../viewing/api';
import type { PageRange } from './pageOps';

/** A document the editor holds as a blob: the hub's working copy and every single-document result. */
export interface EditedDoc {
  blob: string;
  name: string;
  pageCount: number;
  size: number;
  fileHash: string;
}

/** A produced file that is only downloaded (the split archives). */
export interface ProducedFile {
  blob: string;
  name: string;
  size: number;
}

function isEditedDoc(value: unknown): value is EditedDoc {
  const doc = value as Partial<EditedDoc> | null;
  return (
    !!doc &&
    typeof doc.blob === 'string' &&
    doc.blob !== '' &&
    typeof doc.name === 'string' &&
    typeof doc.pageCount === 'number' &&
    typeof doc.size === 'number' &&
    typeof doc.fileHash === 'string'
  );
}

export async function docCommand(command: string, args: Record<string, unknown>): Promise<EditedDoc> {
  const result = await invoke<unknown>(command, args);
  if (!isEditedDoc(result)) throw new Error(`${command} returned no document`);
  return result;
}

async function fileCommand(command: string, args: Record<string, unknown>): Promise<ProducedFile> {
  const result = await invoke<Partial<ProducedFile> | null>(command, args);
  if (typeof result?.blob !== 'string') throw new Error(`${command} returned no file`);
  return { blob: result.blob, name: typeof result.name === 'string' ? result.name : '', size: typeof result.size === 'number' ? result.size : 0 };
}

/** The editor commands; page numbers are 1-based, the insert position 0-based. */
export const editor = {
  describe: (blob: string, name?: string) => docCommand('editor.describe', name === undefined ? { blob } : { blob, name }),
  merge: (blobs: string[], name: string) => docCommand('editor.merge', { blobs, name }),
  extractPages: (blob: string, pages: number[], name: string) => docCommand('editor.extractPages', { blob, pages, name }),
  splitByRanges: (blob: string, ranges: PageRange[], names: string[], zipName: string) =>
    fileCommand('editor.splitByRanges', { blob, ranges, names, zipName }),
  splitIntoSinglePages: (blob: string, names: string[], zipName: string) =>
    fileCommand('editor.splitIntoSinglePages', { blob, names, zipName }),
  rotatePages: (blob: string, degrees: number, pages: number[] | undefined, name: string) =>
    docCommand('editor.rotatePages', pages ? { blob, degrees, pages, name } : { blob, degrees, name }),
  deletePages: (blob: string, pages: number[], name: string) => docCommand('editor.deletePages', { blob, pages, name }),
  reorderPages: (blob: string, order: number[], name: string) => docCommand('editor.reorderPages', { blob, order, name }),
  insertBlankPages: (blob: string, position: number, count: number, name: string) =>
    docCommand('editor.insertBlankPages', { blob, position, count, name }),
  duplicatePages: (blob: string, pages: number[], copies: number, name: string) =>
    docCommand('editor.duplicatePages', { blob, pages, copies, name }),
  /** A signed copy with the engine's signing identity, named "{base}_digitally_signed.pdf". */
  signPdf: (blob: string, name: string) => docCommand('editor.signPdf', { blob, name }),
  /** A JPEG of one page (1-based), served at `/blob/<id>`. */
  async thumbnail(blob: string, page: number, scale: number, quality: number): Promise<string> {
    const result = await invoke<{ blob?: unknown } | null>('editor.thumbnail', { blob, page, scale, quality });
    if (typeof result?.blob !== 'string') throw new Error('No thumbnail returned');
    return result.blob;
  },
};

export function blobUrl(id: string): string {
  return `/blob/${encodeURIComponent(id)}`;
}

/** The workspace's open document as an editor document. */
export async function workspaceDocument(): Promise<EditedDoc> {
  const file = await currentFileBlob();
  return editor.describe(file.id, file.name);
}

/** Hands a file the user picked to the editor and reads its page count. */
export async function describeFile(file: File): Promise<EditedDoc> {
  const uploaded = await uploadBlob(file, file.name);
  return editor.describe(uploaded.id, file.name);
}

/** Makes an edited document the workspace's open document; the workspace follows its state event. */
export async function showInWorkspace(doc: EditedDoc): Promise<void> {
  await invoke('session.replace', { blobId: doc.blob, name: doc.name });
}
