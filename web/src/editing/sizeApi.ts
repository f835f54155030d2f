import { invoke, listen, type Unlisten } from '../bridge';
import type { EditedDoc } from './api';
import type { PresetKey, SizeResult } from './sizeReduction';

export const REDUCE_PROGRESS_EVENT = 'kelvra:reduce-size-progress';

function sizeResult(command: string, value: unknown): SizeResult<EditedDoc> {
  const result = value as Partial<SizeResult<EditedDoc>> | null;
  if (typeof result?.originalBytes !== 'number' || typeof result.newBytes !== 'number') throw new Error(`${command} returned no sizes`);
  const doc = result.document;
  return {
    originalBytes: result.originalBytes,
    newBytes: result.newBytes,
    reduction: typeof result.reduction === 'number' ? result.reduction : 0,
    pages: typeof result.pages === 'number' ? result.pages : 0,
    document: doc && typeof doc.blob === 'string' ? doc : null,
  };
}

/** The size commands; a result that is not smaller comes back without a document. */
export const sizeTools = {
  /** Lossless: what the pages show is kept. */
  compress: async (blob: string, name: string) => sizeResult('editor.compress', await invoke<unknown>('editor.compress', { blob, name })),
  /** Every page rebuilt as a JPEG at the preset. */
  reduceSize: async (blob: string, preset: PresetKey, name: string) =>
    sizeResult('editor.reduceSize', await invoke<unknown>('editor.reduceSize', { blob, preset, name })),
};

/** Pages done while `blob` is being reduced. */
export function onReduceProgress(blob: string, callback: (page: number, total: number) => void): Promise<Unlisten> {
  return listen(REDUCE_PROGRESS_EVENT, (payload) => {
    const event = payload as { blob?: unknown; page?: unknown; total?: unknown } | null;
    if (event?.blob === blob && typeof event.page === 'number' && typeof event.total === 'number') callback(event.page, event.total);
  });
}
