/**
 * Settings fixed when the view is built. Vite exposes variables prefixed VITE_; the shipped build
 * sets none of them, so the defaults below are what runs. Service addresses and keys are owned
 * by the engine's settings and reach the view through `app.info` when it needs them.
 */
export type AppEnvironment = 'production' | 'staging' | 'development';

type Env = Readonly<Record<string, string | boolean | undefined>>;

const env: Env = import.meta.env as unknown as Env;

function text(name: string): string | undefined {
  const value = env[name];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** Maps the build mode to a configuration variant; anything unknown (such as "test") is development. */
export function environmentForMode(mode: string | undefined): AppEnvironment {
  if (mode === 'production' || mode === 'staging') return mode;
  return 'development';
}

export interface BuildSettings {
  appEnvironment: AppEnvironment;
  /** Undefined when the build did not supply them. */
  appVersion: string | undefined;
  buildId: string | undefined;
  defaultAiModel: string;
  enableAnalytics: string;
  enableDebugLogs: string;
  enableErrorMonitoring: string;
  maxChunkSizeTokens: string;
  maxFileSizeMb: string;
  requireCookieConsent: string;
  respectDoNotTrack: string;
  hostedDatabaseUrl: string;
  hostedDatabaseAnonKey: string;
  aiProviderEndpoint: string;
  analyticsMeasurementId: string;
  /** Per-flag build-time values, keyed by the flag name in upper case (e.g. "FINDINDEX"). */
  flags: Readonly<Record<string, string | undefined>>;
}

function flagSettings(): Record<string, string | undefined> {
  const flags: Record<string, string | undefined> = {};
  for (const [key, value] of Object.entries(env)) {
    if (key.startsWith('VITE_FLAG_') && typeof value === 'string') {
      flags[key.slice('VITE_FLAG_'.length)] = value;
    }
  }
  return flags;
}

export const buildSettings: BuildSettings = {
  appEnvironment: environmentForMode(text('VITE_APP_ENV') ?? env.MODE?.toString()),
  appVersion: text('VITE_APP_VERSION'),
  buildId: text('VITE_BUILD_ID'),
  defaultAiModel: text('VITE_DEFAULT_AI_MODEL') ?? 'llama-3.3-70b',
  enableAnalytics: text('VITE_ENABLE_ANALYTICS') ?? 'false',
  enableDebugLogs: text('VITE_ENABLE_DEBUG_LOGS') ?? 'false',
  enableErrorMonitoring: text('VITE_ENABLE_ERROR_MONITORING') ?? 'false',
  maxChunkSizeTokens: text('VITE_MAX_CHUNK_SIZE') ?? '4000',
  maxFileSizeMb: text('VITE_MAX_FILE_SIZE_MB') ?? '50',
  requireCookieConsent: text('VITE_REQUIRE_COOKIE_CONSENT') ?? 'false',
  respectDoNotTrack: text('VITE_RESPECT_DNT') ?? 'true',
  hostedDatabaseUrl: '',
  hostedDatabaseAnonKey: '',
  aiProviderEndpoint: '',
  analyticsMeasurementId: '',
  flags: flagSettings(),
};
