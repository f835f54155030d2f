import { useCallback, useState } from 'react';
import { storageAccounting, type WipeResult } from '../storage/api';
import { clearPageStorage, wipeOutcome, wipeWithin, type WipeOutcome } from '../storage/dataWipe';
import type { Encryption } from '../storage/useEncryption';
import { errorReporting } from './errorReporting';
import type { Panels } from './panels';

export interface DataWipe {
  deleting: boolean;
  deleteEverything: () => Promise<void>;
}

/** "Delete all data": the engine erases its stores, the view its own, then the page reloads. */
export function useDataWipe(encryption: Encryption, clearDocument: () => void, panels: Panels, notify: (message: string) => void): DataWipe {
  const [deleting, setDeleting] = useState(false);

  const deleteEverything = useCallback(async () => {
    setDeleting(true);
    let outcome: WipeOutcome;
    let wiped = false;
    let metric: WipeResult['metric'] = null;
    // The view lets go of the passphrase and the document before the wipe, so nothing it shows
    // asks the engine for more work (thumbnails, annotations) meanwhile. The engine's wipe stops
    // its own work (text pipeline, AI requests) before it erases anything.
    encryption.forget();
    clearDocument();
    panels.close('aiPanel');
    try {
      const result = await wipeWithin(storageAccounting.wipe());
      await clearPageStorage();
      await storageAccounting.resetConnections().catch((error: unknown) => console.warn('[DeleteData] resetConnections failed:', error));
      metric = result.metric;
      outcome = wipeOutcome({ result });
      wiped = true;
    } catch (error) {
      console.error('[DeleteData] The data wipe failed:', error);
      outcome = wipeOutcome({ error });
    }
    panels.close('deleteDialog');
    if (wiped) {
      errorReporting.clearContext();
      errorReporting.clearLogs();
      if (metric) errorReporting.recordPerformanceMetric(metric);
      if (outcome.record) errorReporting.captureMessage(outcome.record.message, outcome.record.level);
    }
    if (outcome.notice) notify(outcome.notice);
    window.setTimeout(() => window.location.reload(), outcome.reloadAfterMs);
  }, [encryption, clearDocument, panels, notify]);

  return { deleting, deleteEverything };
}
