import { localStore, type KeyValueStore } from '../storage/localStore';
import { buildSettings } from './buildSettings';

export type FlagTrack = 'A' | 'B' | 'C' | 'D' | 'E';

export interface FlagDefinition {
  name: string;
  defaultEnabled: boolean;
  track: FlagTrack;
  description: string;
}

export const FEATURE_FLAGS = [
  { name: 'tableExtract', defaultEnabled: false, track: 'B', description: 'Manual table region selection and CSV export' },
  { name: 'figureExtract', defaultEnabled: false, track: 'B', description: 'Manual figure region selection with AI explanation' },
  { name: 'findIndex', defaultEnabled: false, track: 'C', description: 'Enhanced find with inverted index and match counter' },
  { name: 'undoRedo', defaultEnabled: false, track: 'D', description: 'Undo/redo for annotations with persistence' },
  { name: 'bookmarks', defaultEnabled: false, track: 'D', description: 'Smart bookmarks with tags and ⌘K integration' },
  { name: 'exportBundle', defaultEnabled: false, track: 'E', description: 'Enhanced ZIP export with flattened PDF and extractions' },
  { name: 'storageQuotas', defaultEnabled: true, track: 'A', description: 'Storage usage meter and quota enforcement' },
  { name: 'errorMonitoring', defaultEnabled: true, track: 'A', description: 'Sentry error monitoring with PII scrubbing' },
  { name: 'analytics', defaultEnabled: true, track: 'A', description: 'Privacy-first analytics (page views and key funnels)' },
] as const satisfies readonly FlagDefinition[];

export type FlagName = (typeof FEATURE_FLAGS)[number]['name'];

export interface FlagState extends FlagDefinition {
  name: FlagName;
  enabled: boolean;
  overridden: boolean;
}

export const FEATURE_FLAGS_KEY = 'kelvra_feature_flags';

const definitions = new Map<string, FlagDefinition>(FEATURE_FLAGS.map((flag) => [flag.name, flag]));

export class FeatureFlagService {
  private overrides: Partial<Record<FlagName, boolean>> = {};
  private readonly subscribers = new Set<() => void>();

  constructor(
    private readonly buildTime: Readonly<Record<string, string | undefined>> = buildSettings.flags,
    private readonly store: KeyValueStore = localStore,
  ) {
    this.load();
  }

  isEnabled(name: FlagName): boolean {
    const override = this.overrides[name];
    if (override !== undefined) return override;
    const setting = this.buildTime[name.toUpperCase()];
    if (setting !== undefined) return setting === 'true' || setting === '1';
    return definitions.get(name)?.defaultEnabled ?? false;
  }

  enable(name: FlagName): void {
    this.set(name, true);
  }

  disable(name: FlagName): void {
    this.set(name, false);
  }

  /** Flips the flag and returns its new value. */
  toggle(name: FlagName): boolean {
    const next = !this.isEnabled(name);
    this.set(name, next);
    return next;
  }

  reset(name: FlagName): void {
    if (!(name in this.overrides)) return;
    delete this.overrides[name];
    this.changed();
  }

  resetAll(): void {
    this.overrides = {};
    this.changed();
  }

  getAll(): FlagState[] {
    return FEATURE_FLAGS.map((flag) => ({
      ...flag,
      enabled: this.isEnabled(flag.name),
      overridden: this.overrides[flag.name] !== undefined,
    }));
  }

  getByTrack(track: FlagTrack): FlagState[] {
    return this.getAll().filter((flag) => flag.track === track);
  }

  /** Notifies on every change; returns the unsubscribe operation. */
  subscribe(callback: () => void): () => void {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  }

  private set(name: FlagName, value: boolean): void {
    this.overrides[name] = value;
    this.changed();
  }

  private changed(): void {
    this.save();
    for (const callback of [...this.subscribers]) callback();
  }

  private load(): void {
    try {
      const raw = this.store.getItem(FEATURE_FLAGS_KEY);
      if (raw === null) return;
      const parsed: unknown = JSON.parse(raw);
      if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return;
      for (const [name, value] of Object.entries(parsed)) {
        if (definitions.has(name) && typeof value === 'boolean') {
          this.overrides[name as FlagName] = value;
        }
      }
    } catch (error) {
      console.error('Failed to load feature flag overrides:', error);
      this.overrides = {};
    }
  }

  private save(): void {
    try {
      this.store.setItem(FEATURE_FLAGS_KEY, JSON.stringify(this.overrides));
    } catch (error) {
      console.error('Failed to save feature flag overrides:', error);
    }
  }
}

let instance: FeatureFlagService | null = null;

/**
 * The page's flag service. Created on first use, which start-up arranges to be after the
 * key-value store has been loaded.
 */
export function featureFlags(): FeatureFlagService {
  return (instance ??= new FeatureFlagService());
}
