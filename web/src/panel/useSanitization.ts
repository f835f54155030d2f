import { useCallback, useEffect, useState } from 'react';
import { listen } from '../bridge';
import type { ModelEntry } from './panelEngine';
import { REDACTION_COMPLETE_EVENT, sanitizedEngine, type SanitizedDocument } from './sanitizedEngine';

interface ModelApplier {
  models: ModelEntry[];
  apply: (id: string) => void;
}

export const isAnonymized = (model: ModelEntry | undefined | null) => model?.privacy === 'anonymized';

/**
 * The document's sanitised copy and the panel's choices around it: whether the copy is used
 * (off when the panel starts), the anonymised model waiting for the user's privacy choice, and
 * which of the privacy, sanitisation and preview dialogs is open.
 */
export function useSanitization(fileHash: string, choice: ModelApplier) {
  const [record, setRecord] = useState<SanitizedDocument | null>(null);
  const [useSanitized, setUseSanitized] = useState(false);
  const [waiting, setWaiting] = useState<ModelEntry | null>(null);
  const [privacyOpen, setPrivacyOpen] = useState(false);
  const [sanitizeOpen, setSanitizeOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);

  const reload = useCallback(async () => {
    try {
      const doc = fileHash ? await sanitizedEngine.get(fileHash) : null;
      setRecord(doc);
      return doc;
    } catch (error) {
      console.warn('[AiPanel] Could not read the sanitized document:', error);
      setRecord(null);
      return null;
    }
  }, [fileHash]);

  useEffect(() => {
    void reload();
    let unlisten: (() => void) | null = null;
    let live = true;
    void listen(REDACTION_COMPLETE_EVENT, (payload) => {
      if ((payload as { fileHash?: unknown } | null)?.fileHash === fileHash) void reload();
    }).then((off) => (live ? (unlisten = off) : off()));
    return () => {
      live = false;
      unlisten?.();
    };
  }, [fileHash, reload]);

  const { models, apply } = choice;
  const applyWaiting = (sanitized: boolean) => {
    if (waiting) apply(waiting.id);
    setUseSanitized(sanitized);
    setWaiting(null);
    setPrivacyOpen(false);
  };

  return {
    record,
    useSanitized,
    waiting,
    privacyOpen,
    sanitizeOpen,
    previewOpen,
    /** The model chooser: a private model applies at once, an anonymised one waits for the privacy choice. */
    select: (id: string) => {
      const model = models.find((m) => m.id === id);
      if (isAnonymized(model)) {
        setWaiting(model ?? null);
        setPrivacyOpen(true);
      } else {
        apply(id);
        setUseSanitized(false);
      }
    },
    useAnyway: () => applyWaiting(false),
    useSanitizedVersion: () => applyWaiting(true),
    cancelPrivacy: () => {
      setWaiting(null);
      setPrivacyOpen(false);
    },
    /** "Sanitize First", "Re-Sanitize", "Not sanitized", "Sanitize Now". */
    openSanitize: () => {
      setPrivacyOpen(false);
      setSanitizeOpen(true);
    },
    cancelSanitize: () => {
      setSanitizeOpen(false);
      setWaiting(null);
    },
    /** A completed sanitisation: the copy read again and used, the waiting model applied. */
    sanitized: async () => {
      setSanitizeOpen(false);
      await reload();
      applyWaiting(true);
    },
    openPreview: () => setPreviewOpen(true),
    closePreview: () => setPreviewOpen(false),
  };
}

export type Sanitization = ReturnType<typeof useSanitization>;
