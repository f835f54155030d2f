import { useCallback, useState } from 'react';
import { downloadBlob } from '../bridge';
import { errorText } from '../editing/pageOps';
import { buildSearchableCopy } from '../ocr/api';
import { cachedPageText, currentFileBlob } from '../viewing/api';

const NOT_PROCESSED = 'Document not processed yet';
const NOT_CACHED = 'Page text not found in cache';

export interface DocumentActions {
  download: () => Promise<void>;
  /** A copy with the OCR'd text laid under the page images is being built. */
  buildingSearchable: boolean;
  searchableCopy: () => Promise<void>;
  copyPageText: (page: number) => Promise<void>;
}

/** What the header and the page menus do with the open document; each tells how it went. */
export function useDocumentActions(fileHash: string, ocrPages: number, isProcessingText: boolean, notify: (message: string) => void): DocumentActions {
  const [buildingSearchable, setBuildingSearchable] = useState(false);

  const download = useCallback(async () => {
    try {
      const file = await currentFileBlob();
      downloadBlob(file.id, file.name);
      notify(`Downloaded ${file.name}`);
    } catch (error) {
      console.error('[App] download failed:', error);
      notify(`Download failed: ${errorText(error, 'Unknown error')}`);
    }
  }, [notify]);

  const searchableCopy = useCallback(async () => {
    setBuildingSearchable(true);
    try {
      const copy = await buildSearchableCopy(fileHash);
      downloadBlob(copy.blobId, copy.name);
      notify(`Downloaded ${copy.name} (${copy.pages || ocrPages} OCR'd pages now searchable)`);
    } catch (error) {
      console.error('[App] applySearchableOcr failed:', error);
      notify(`Failed to build searchable PDF: ${errorText(error, 'Unknown error')}`);
    } finally {
      setBuildingSearchable(false);
    }
  }, [fileHash, notify, ocrPages]);

  const copyPageText = useCallback(
    async (page: number) => {
      if (!fileHash) {
        notify(NOT_PROCESSED);
        return;
      }
      try {
        const { text } = await cachedPageText(fileHash, page);
        if (text === null) {
          notify(isProcessingText ? NOT_PROCESSED : NOT_CACHED);
          return;
        }
        await navigator.clipboard.writeText(text);
        notify(`Copied the text of page ${page}`);
      } catch (error) {
        const message = errorText(error, '');
        if (message === NOT_PROCESSED || message === NOT_CACHED) {
          notify(message);
          return;
        }
        console.error('Failed to copy page text:', error);
        notify('Failed to copy page text');
      }
    },
    [fileHash, notify, isProcessingText],
  );

  return { download, buildingSearchable, searchableCopy, copyPageText };
}
