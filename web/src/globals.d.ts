import type { KelvraDevGlobal } from './shell/devMode';

declare global {
  interface Window {
    /** Injected by the desktop host at document start. */
    __KELVRA_DESKTOP__?: { version?: string };
    /** Set by `kelvra serve` in the page it serves. */
    __KELVRA_SERVE__?: boolean;
    /** Called by the desktop host to deliver an engine event to the page. */
    __kelvraDispatch?: (name: string, payload: unknown) => void;
    kelvra?: KelvraDevGlobal;
  }
}

export {};
