import { invoke } from '../bridge';

/** Which passphrase encrypts the user's annotations; the passphrase itself never leaves the engine. */
export interface EncryptionState {
  mode: 'auto' | 'custom';
  /** False in custom mode until the user has typed a passphrase. */
  hasPassphrase: boolean;
}

export interface CustomPassphraseResult extends EncryptionState {
  /** The passphrase check's message when the typed text is not acceptable, else null. */
  error: string | null;
}

function toEncryptionState(value: unknown): EncryptionState {
  const raw = value as Partial<EncryptionState> | null;
  return { mode: raw?.mode === 'custom' ? 'custom' : 'auto', hasPassphrase: raw?.hasPassphrase !== false };
}

export const encryption = {
  state: async () => toEncryptionState(await invoke('encryption.state')),
  /** Custom mode with an empty passphrase; the mode is remembered once a valid one is typed. */
  useCustom: async () => toEncryptionState(await invoke('encryption.useCustom')),
  /** Makes the typed text the active passphrase at once and checks it. */
  async setCustom(passphrase: string): Promise<CustomPassphraseResult> {
    const result = await invoke<Partial<CustomPassphraseResult> | null>('encryption.setCustomPassphrase', { passphrase });
    return { ...toEncryptionState(result), error: typeof result?.error === 'string' ? result.error : null };
  },
  useAuto: async () => toEncryptionState(await invoke('encryption.useAuto')),
};

export interface DocumentStorageEntry {
  fileHash: string;
  fileName: string;
  totalBytes: number;
  pdfBytes: number;
  annotationsBytes: number;
  thumbnailsBytes: number;
  textCacheBytes: number;
  /** ISO date text or milliseconds since the epoch. */
  lastAccessed: string | number;
}

export interface StorageTotal {
  used: number;
  limit: number;
  percentage: number;
  limitMB: number;
  usedMB: number;
}

export interface LocalDataSummary {
  totalAnnotations: number;
  cachedDocuments: number;
}

export interface WipeResult {
  success: boolean;
  clearedStorages: string[];
  failedStorages: string[];
  totalItemsRemoved: number;
  errors: string[];
  /** "data_wipe_duration", for the diagnostics buffer. */
  metric: { name: string; value: number; unit: string; tags: Record<string, string> } | null;
}

function number(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function toTotal(value: unknown): StorageTotal {
  const raw = (value ?? {}) as Partial<StorageTotal>;
  return {
    used: number(raw.used),
    limit: number(raw.limit),
    percentage: number(raw.percentage),
    limitMB: number(raw.limitMB),
    usedMB: number(raw.usedMB),
  };
}

function toEntries(raw: unknown): DocumentStorageEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw
      .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof e.fileHash === 'string')
      .map((e) => ({
        fileHash: String(e.fileHash),
        fileName: typeof e.fileName === 'string' ? e.fileName : 'Unknown Document',
        totalBytes: number(e.totalBytes),
        pdfBytes: number(e.pdfBytes),
        annotationsBytes: number(e.annotationsBytes),
        thumbnailsBytes: number(e.thumbnailsBytes),
        textCacheBytes: number(e.textCacheBytes),
        lastAccessed: typeof e.lastAccessed === 'string' || typeof e.lastAccessed === 'number' ? e.lastAccessed : 0,
      }));
}

function toMetric(value: unknown): WipeResult['metric'] {
  const raw = value as { name?: unknown; value?: unknown; unit?: unknown; tags?: unknown } | null | undefined;
  if (!raw || typeof raw.name !== 'string' || typeof raw.value !== 'number') return null;
  const tags: Record<string, string> = {};
  if (raw.tags && typeof raw.tags === 'object') {
    for (const [key, tag] of Object.entries(raw.tags)) tags[key] = String(tag);
  }
  return { name: raw.name, value: raw.value, unit: typeof raw.unit === 'string' ? raw.unit : 'ms', tags };
}

export const storageAccounting = {
  /** The total and the per-document breakdown, most recently used first, from one pass. */
  async quotas(): Promise<{ total: StorageTotal; documents: DocumentStorageEntry[] }> {
    const raw = await invoke<{ total?: unknown; documents?: unknown } | null>('storage.quotas');
    return { total: toTotal(raw?.total), documents: toEntries(raw?.documents) };
  },
  deleteDocument: async (fileHash: string) => {
    await invoke('storage.deleteDocument', { fileHash });
  },
  async dataSummary(): Promise<LocalDataSummary> {
    const raw = await invoke<Partial<LocalDataSummary> | null>('storage.dataSummary');
    return { totalAnnotations: number(raw?.totalAnnotations), cachedDocuments: number(raw?.cachedDocuments) };
  },
  /** Lets go of the library's and the text cache's connections after a wipe. */
  resetConnections: async () => {
    await invoke('storage.resetConnections');
  },
  /** Wipes every piece of local data the engine keeps, the custom passphrase included. */
  async wipe(): Promise<WipeResult> {
    const raw = (await invoke<Partial<WipeResult> | null>('storage.wipe')) ?? {};
    return {
      success: raw.success === true,
      clearedStorages: strings(raw.clearedStorages),
      failedStorages: strings(raw.failedStorages),
      totalItemsRemoved: number(raw.totalItemsRemoved),
      errors: strings(raw.errors),
      metric: toMetric(raw.metric),
    };
  },
};

/** "0 B", else two decimals in B, KB, MB or GB on a base of 1024. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'] as const;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(2)} ${units[unit]}`;
}
