import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { hasEngine } from '../bridge';
import { encryption, type EncryptionState } from './api';

export const SWITCHED_TO_CUSTOM =
  'Switched to custom passphrase. Notes encrypted with the auto-key are hidden until you switch back or enter the matching key.';
export const CUSTOM_SET = 'Custom passphrase set. New notes will be encrypted with this key.';
export const SWITCHED_TO_AUTO =
  'Switched to auto-key. Notes encrypted with your custom passphrase are hidden until you switch back.';
const CHANGE_FAILED = 'Could not change the encryption settings. Please try again.';

export interface Encryption extends EncryptionState {
  /** Changes whenever the active passphrase changes, so views keyed on it reload. */
  version: number;
  /** The custom passphrase being typed (held in memory only, like the engine's copy). */
  typed: string;
  /** The passphrase check's message for `typed`, or null. */
  error: string | null;
  /** True while the engine has not yet answered for the latest text. */
  checking: boolean;
  useCustom: () => Promise<void>;
  type: (text: string) => void;
  useAuto: () => Promise<boolean>;
  /** Forgets the passphrase after the data wipe, until the reload. */
  forget: () => void;
}

/** The encryption mode the engine holds, and the settings strip's operations on it. */
export function useEncryption(notify: (message: string) => void): Encryption {
  const [state, setState] = useState<EncryptionState>({ mode: 'auto', hasPassphrase: true });
  const [version, setVersion] = useState(0);
  const [typed, setTyped] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const latest = useRef(0);

  const adopt = useCallback((next: EncryptionState) => {
    setState(next);
    setVersion((n) => n + 1);
  }, []);

  useEffect(() => {
    if (!hasEngine()) return;
    let live = true;
    encryption.state().then(
      (next) => live && adopt(next),
      (reason: unknown) => console.warn('[encryption] Could not read the encryption mode; assuming the auto key:', reason),
    );
    return () => {
      live = false;
    };
  }, [adopt]);

  const useCustom = useCallback(async () => {
    try {
      adopt(await encryption.useCustom());
      setTyped('');
      setError(null);
      notify(SWITCHED_TO_CUSTOM);
    } catch (reason) {
      console.error('[encryption] Switching to a custom passphrase failed:', reason);
      notify(CHANGE_FAILED);
    }
  }, [adopt, notify]);

  // Edits go to the engine one after another, so the last text typed is the one that stays active.
  const type = useCallback(
    (text: string) => {
      const ticket = ++latest.current;
      setTyped(text);
      setChecking(true);
      if (text === '') setError(null);
      queue.current = queue.current.then(async () => {
        try {
          const result = await encryption.setCustom(text);
          if (ticket !== latest.current) return;
          adopt(result);
          setError(text === '' ? null : result.error);
        } catch (reason) {
          console.error('[encryption] Setting the custom passphrase failed:', reason);
          if (ticket === latest.current) setError(reason instanceof Error ? reason.message : 'Invalid password');
        } finally {
          if (ticket === latest.current) setChecking(false);
        }
      });
    },
    [adopt],
  );

  const useAuto = useCallback(async () => {
    try {
      await queue.current;
      adopt(await encryption.useAuto());
      latest.current += 1;
      setTyped('');
      setError(null);
      setChecking(false);
      notify(SWITCHED_TO_AUTO);
      return true;
    } catch (reason) {
      console.error('[encryption] Switching to the auto key failed:', reason);
      notify(CHANGE_FAILED);
      return false;
    }
  }, [adopt, notify]);

  const forget = useCallback(() => {
    latest.current += 1;
    setTyped('');
    setError(null);
    adopt({ mode: 'auto', hasPassphrase: false });
  }, [adopt]);

  return useMemo(
    () => ({ ...state, version, typed, error, checking, useCustom, type, useAuto, forget }),
    [state, version, typed, error, checking, useCustom, type, useAuto, forget],
  );
}
