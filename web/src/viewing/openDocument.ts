import { invoke, uploadBlob } from '../bridge';
import type { OpenedDocument } from './documentTypes';

/** A picked or dropped file: its bytes go to the engine as a blob, then the blob is opened. */
export async function openFile(file: File): Promise<OpenedDocument> {
  const blob = await uploadBlob(file, file.name);
  return invoke<OpenedDocument>('document.openBlob', { blobId: blob.id, name: file.name });
}

/** A path delivered by the host (file manager, command line, window drop). */
export function openPath(path: string): Promise<OpenedDocument> {
  return invoke<OpenedDocument>('document.openPath', { path });
}

export function openSample(): Promise<OpenedDocument> {
  return invoke<OpenedDocument>('document.openSample');
}

/** Lets the engine drop a document the view no longer shows. */
export function closeDocument(docId: string): void {
  invoke('document.close', { docId }).catch((error: unknown) => {
    console.warn('[document] close failed:', error);
  });
}
