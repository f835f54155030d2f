import { useEffect, useState } from 'react';
import { listen } from '../bridge';
import { OCR_COMPLETED_EVENT } from './api';

/** A number that grows whenever the engine reports that the open document's OCR records changed. */
export function useOcrChanges(): number {
  const [changes, setChanges] = useState(0);
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listen(OCR_COMPLETED_EVENT, () => setChanges((n) => n + 1)).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return changes;
}
