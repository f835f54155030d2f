/** True inside the desktop host, which injects `__KELVRA_DESKTOP__` before any page script runs. */
export function isDesktop(): boolean {
  return typeof window !== 'undefined' && window.__KELVRA_DESKTOP__ !== undefined;
}

/** True when an engine answers the page's requests: the desktop host or `kelvra serve`. */
export function hasEngine(): boolean {
  return isDesktop() || (typeof window !== 'undefined' && window.__KELVRA_SERVE__ === true);
}
