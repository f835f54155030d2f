import { localStore } from '../storage/localStore';

export const DEV_MODE_KEY = 'kelvra_dev_mode';

export interface KelvraDevGlobal {
  enableDevMode(): void;
  disableDevMode(): void;
  isDevMode(): boolean;
}

const subscribers = new Set<() => void>();

function changed(): void {
  for (const callback of [...subscribers]) callback();
}

export function isDevMode(): boolean {
  try {
    return localStore.getItem(DEV_MODE_KEY) === 'true';
  } catch {
    return false;
  }
}

export function enableDevMode(): void {
  localStore.setItem(DEV_MODE_KEY, 'true');
  changed();
}

export function disableDevMode(): void {
  localStore.removeItem(DEV_MODE_KEY);
  changed();
}

export function subscribeDevMode(callback: () => void): () => void {
  subscribers.add(callback);
  return () => subscribers.delete(callback);
}

/** Exposes `kelvra.enableDevMode()` and friends on the page for the developer console. */
export function installKelvraGlobal(target: Window = window): void {
  target.kelvra = { enableDevMode, disableDevMode, isDevMode };
}
