import { afterEach, describe, expect, it, vi } from 'vitest';
import { addImage, addSignature, type Picture } from './placementApi';

const DOC = { blob: 'doc-1', name: 'letter.pdf', pageCount: 2, size: 100, fileHash: 'h' };
const AT = { pageIndex: 1, x: 10, y: 20, width: 200, height: 80 };

/** The engine at the fetch boundary: uploads get ids, commands answer with a document. */
function stubEngine() {
  const calls: { path: string; args: Record<string, unknown> | null }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      if (url === '/blob') {
        calls.push({ path: url, args: null });
        return new Response(JSON.stringify({ id: `img-${calls.length}`, size: 3, name: 'x' }), { status: 200 });
      }
      calls.push({ path: url, args: JSON.parse(String(init.body)) as Record<string, unknown> });
      return new Response(JSON.stringify({ ...DOC, blob: 'out-1', name: 'out.pdf' }), { status: 200 });
    }),
  );
  return calls;
}

// jsdom's Blob cannot be read back; the upload only needs its bytes.
const bytes = { arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer } as unknown as Blob;
const picture = (kind: 'png' | 'jpg'): Picture => ({ data: bytes, url: 'blob:x', kind, width: 400, height: 150 });

afterEach(() => vi.unstubAllGlobals());

describe('applying a placed picture', () => {
  it.each([
    ['a drawn or typed signature goes as a signature', () => addSignature(DOC, picture('png'), AT, 'letter_signed.pdf'), '/ipc/editor.addSignature', {}],
    ['an uploaded JPEG signature goes as a JPEG image without opacity', () => addSignature(DOC, picture('jpg'), AT, 'letter_signed.pdf'), '/ipc/editor.addImage', { kind: 'jpg' }],
    ['an image carries its kind and opacity', () => addImage(DOC, picture('png'), AT, 0.35, 'letter_signed.pdf'), '/ipc/editor.addImage', { kind: 'png', opacity: 0.35 }],
  ] as [string, () => Promise<unknown>, string, Record<string, unknown>][])('%s', async (_, run, path, extra) => {
    const calls = stubEngine();
    await run();
    expect(calls.map((c) => c.path)).toEqual(['/blob', path]);
    expect(calls[1]!.args).toEqual({ blob: 'doc-1', image: 'img-1', ...AT, name: 'letter_signed.pdf', ...extra });
  });
});
