/**
 * Co-brand entry: a partner links to Kelvra with `?source=<id>` and optionally `&return=<address>`;
 * the header then names the partner and can lead back to it.
 */

/** Partner identifiers and the names the chip shows. */
export const COBRAND_PARTNERS: Readonly<Record<string, string>> = {
  paperlane: 'Paperlane',
  casebook: 'Casebook',
};

export interface CoBrand {
  partnerName: string;
  /** A checked address to go back to, or null when none was given or it was refused. */
  returnUrl: string | null;
}

// Whitespace and control characters are dropped by the URL parser, which would turn "/\t/host"
// into "//host"; an address carrying any of them is refused outright.
const UNSAFE_CHARACTERS = /[\u0000-\u0020\u007f-\u009f\\]/;

/**
 * Accepts a same-site path ("/…" but not "//…") or an absolute http(s) URL and returns it in
 * normalised form; everything else (javascript:, data:, protocol-relative, backslash tricks) is null.
 */
export function safeReturnUrl(raw: string | null, origin: string = window.location.origin): string | null {
  if (raw === null || raw === '' || UNSAFE_CHARACTERS.test(raw)) return null;
  try {
    if (raw.startsWith('/')) {
      if (raw.startsWith('//')) return null;
      const url = new URL(raw, origin);
      return url.origin === new URL(origin).origin ? url.pathname + url.search + url.hash : null;
    }
    const url = new URL(raw);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    if (!raw.toLowerCase().startsWith(`${url.protocol}//`)) return null;
    return url.href;
  } catch {
    return null;
  }
}

export function readCoBrand(
  search: string,
  partners: Readonly<Record<string, string>> = COBRAND_PARTNERS,
  origin?: string,
): CoBrand | null {
  const params = new URLSearchParams(search);
  const source = params.get('source');
  if (source === null || !Object.hasOwn(partners, source)) return null;
  const partnerName = partners[source];
  if (partnerName === undefined) return null;
  return { partnerName, returnUrl: safeReturnUrl(params.get('return'), origin) };
}

/** Removes `doc` from the address bar without a reload. */
export function dropDocParameter(): void {
  const url = new URL(window.location.href);
  if (!url.searchParams.has('doc')) return;
  url.searchParams.delete('doc');
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
}
