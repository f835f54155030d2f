import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listAnnotations, saveAnnotation, type Annotation } from '../annotations/api';
import { announceAnnotationChange, useAnnotationChanges } from '../annotations/changes';
import { drawnItem, overlayItemFromStored, type OverlayItem } from '../annotations/overlay';

const CHANGE_ORIGIN = 'viewer-overlay';

interface LocalItem {
  item: OverlayItem;
  saved: boolean;
}

export interface AnnotationOverlay {
  /** Stored marks plus the ones still being saved, grouped by page index. */
  byPage: ReadonlyMap<number, OverlayItem[]>;
  /** Draws the mark at once and saves it; takes it away again if the save fails. */
  addAndSave: (annotation: Annotation, failureLog: string) => Promise<void>;
  /** Lists the document's marks again (after an update or delete). */
  reload: () => void;
}

/**
 * The marks drawn over the pages. They are listed whenever the document, the passphrase or the
 * refresh counter changes; a reload keeps marks whose save has not been answered yet, so quick
 * successive highlights never blink out. A stored mark that was drawn in this view keeps the
 * drawn mark's id, so its element stays in place when the stored one takes over.
 */
export function useAnnotationOverlay(
  fileHash: string,
  enabled: boolean,
  passphraseVersion: number,
  onChanged?: () => void,
  /** Told how many marks the document has after every load (the rail's count). */
  onLoaded?: (count: number) => void,
): AnnotationOverlay {
  const [stored, setStored] = useState<OverlayItem[]>([]);
  const [local, setLocal] = useState<LocalItem[]>([]);
  const [refresh, setRefresh] = useState(0);
  const onChangedRef = useRef(onChanged);
  onChangedRef.current = onChanged;
  const onLoadedRef = useRef(onLoaded);
  onLoadedRef.current = onLoaded;
  /** Stored id → id of the mark drawn here before the save answered. */
  const drawnIds = useRef(new Map<number, string>());

  useEffect(() => {
    setStored([]);
    setLocal([]);
    drawnIds.current = new Map();
  }, [fileHash]);

  useEffect(() => {
    if (!enabled || !fileHash) {
      setStored([]);
      onLoadedRef.current?.(0);
      return;
    }
    let live = true;
    listAnnotations(fileHash).then(
      (annotations) => {
        if (!live) return;
        setStored(
          annotations.map((annotation) => {
            const item = overlayItemFromStored(annotation);
            const drawnId = drawnIds.current.get(annotation.id);
            return drawnId === undefined ? item : { ...item, id: drawnId };
          }),
        );
        onLoadedRef.current?.(annotations.length);
        setLocal((items) => items.filter((entry) => !entry.saved));
      },
      (error: unknown) => {
        if (live) console.error('Failed to load annotations:', error);
      },
    );
    return () => {
      live = false;
    };
  }, [fileHash, enabled, passphraseVersion, refresh]);

  const addAndSave = useCallback(async (annotation: Annotation, failureLog: string) => {
    const item = drawnItem(annotation);
    setLocal((items) => [...items, { item, saved: false }]);
    try {
      const dbId = await saveAnnotation(annotation);
      drawnIds.current.set(dbId, item.id);
      setLocal((items) => items.map((entry) => (entry.item.id === item.id ? { ...entry, saved: true } : entry)));
      setRefresh((n) => n + 1);
      onChangedRef.current?.();
      announceAnnotationChange(fileHash, CHANGE_ORIGIN);
    } catch (error) {
      console.error(failureLog, error);
      setLocal((items) => items.filter((entry) => entry.item.id !== item.id));
    }
  }, [fileHash]);

  const reload = useCallback(() => {
    setRefresh((n) => n + 1);
    onChangedRef.current?.();
    announceAnnotationChange(fileHash, CHANGE_ORIGIN);
  }, [fileHash]);

  // Marks changed elsewhere (the Notes list) are drawn again.
  useAnnotationChanges(enabled ? fileHash : '', CHANGE_ORIGIN, () => setRefresh((n) => n + 1));

  const byPage = useMemo(() => {
    const map = new Map<number, OverlayItem[]>();
    for (const item of [...stored, ...local.map((entry) => entry.item)]) {
      const list = map.get(item.pageIndex);
      if (list) list.push(item);
      else map.set(item.pageIndex, [item]);
    }
    return map;
  }, [stored, local]);

  return { byPage, addAndSave, reload };
}
