import { buildSettings, type AppEnvironment } from './buildSettings';

const MIB = 1024 * 1024;

export interface AppConfig {
  app: { name: string; version: string; buildId: string; environment: AppEnvironment };
  api: { veniceBaseUrl: string; timeout: number; retryAttempts: number; retryDelay: number };
  storage: {
    maxCacheSize: number;
    cacheExpiryDays: number;
    maxAnnotationsPerDocument: number;
    maxDocuments: number;
  };
  security: {
    encryptionKeyLength: number;
    passwordMinLength: number;
    sessionTimeout: number;
    maxFileSize: number;
    allowedFileTypes: string[];
  };
  performance: {
    maxTextChunks: number;
    chunkOverlapPercent: number;
    maxTokensPerChunk: number;
    enableMetrics: boolean;
    metricsBufferSize: number;
  };
  features: {
    enableAnalytics: boolean;
    enableErrorReporting: boolean;
    enablePerformanceMonitoring: boolean;
    enableOfflineMode: boolean;
    maxConcurrentPDFs: number;
  };
  ui: { theme: 'auto' | 'light' | 'dark'; enableAnimations: boolean; compactMode: boolean; defaultZoomLevel: number };
  logging: {
    level: 'error' | 'warn' | 'info' | 'debug';
    enableConsole: boolean;
    enableRemote: boolean;
    maxLogEntries: number;
    sensitiveKeys: string[];
  };
}

export const DEFAULT_APP_VERSION = '1.0.0';
export const DEFAULT_BUILD_ID = 'dev-build';

function productionConfig(): AppConfig {
  return {
    app: {
      name: 'Kelvra',
      version: buildSettings.appVersion ?? DEFAULT_APP_VERSION,
      buildId: buildSettings.buildId ?? DEFAULT_BUILD_ID,
      environment: 'production',
    },
    api: {
      // The provider's address is an engine setting; the view never calls it directly.
      veniceBaseUrl: buildSettings.aiProviderEndpoint,
      timeout: 30000,
      retryAttempts: 3,
      retryDelay: 1000,
    },
    storage: {
      maxCacheSize: 500 * MIB,
      cacheExpiryDays: 30,
      maxAnnotationsPerDocument: 1000,
      maxDocuments: 100,
    },
    security: {
      encryptionKeyLength: 256,
      passwordMinLength: 8,
      sessionTimeout: 480,
      maxFileSize: 100 * MIB,
      allowedFileTypes: ['application/pdf'],
    },
    performance: {
      maxTextChunks: 100,
      chunkOverlapPercent: 10,
      maxTokensPerChunk: 4000,
      enableMetrics: true,
      metricsBufferSize: 50,
    },
    features: {
      enableAnalytics: true,
      enableErrorReporting: true,
      enablePerformanceMonitoring: true,
      enableOfflineMode: true,
      maxConcurrentPDFs: 3,
    },
    ui: { theme: 'auto', enableAnimations: true, compactMode: false, defaultZoomLevel: 1.2 },
    logging: {
      level: 'error',
      enableConsole: false,
      enableRemote: true,
      maxLogEntries: 100,
      sensitiveKeys: ['password', 'key', 'token', 'secret', 'auth', 'credential'],
    },
  };
}

/** Builds the configuration record for one environment. */
export function buildConfig(environment: AppEnvironment): AppConfig {
  const config = productionConfig();
  config.app.environment = environment;
  if (environment === 'staging') {
    config.features.enableAnalytics = false;
    config.logging.level = 'warn';
    config.logging.enableConsole = true;
  } else if (environment === 'development') {
    config.security.passwordMinLength = 4;
    config.security.maxFileSize = 200 * MIB;
    config.performance.enableMetrics = false;
    config.features.enableAnalytics = false;
    config.features.enableErrorReporting = false;
    config.features.maxConcurrentPDFs = 5;
    config.logging.level = 'debug';
    config.logging.enableConsole = true;
    config.logging.enableRemote = false;
  }
  return config;
}

/** Lists what is wrong with a configuration record. */
export function configErrors(config: AppConfig): string[] {
  const errors: string[] = [];
  if (config.security.passwordMinLength < 4) {
    errors.push('Password minimum length must be at least 4 characters');
  }
  if (config.security.encryptionKeyLength < 128) {
    errors.push('Encryption key length must be at least 128 bits');
  }
  if (config.storage.maxCacheSize < 10 * MIB) {
    errors.push('Maximum cache size must be at least 10MB');
  }
  if (config.performance.maxTextChunks < 10) {
    errors.push('Maximum text chunks must be at least 10');
  }
  if (config.performance.maxTokensPerChunk < 100) {
    errors.push('Maximum tokens per chunk must be at least 100');
  }
  return errors;
}

/**
 * Start-up validation: logs what is wrong and, in production, refuses to start.
 * `supplied` tells whether the build provided its version and build id.
 */
export function validateConfig(
  config: AppConfig,
  supplied: { version: boolean; buildId: boolean } = {
    version: buildSettings.appVersion !== undefined,
    buildId: buildSettings.buildId !== undefined,
  },
): void {
  const production = config.app.environment === 'production';
  if (production) {
    if (!supplied.version) {
      console.warn(`[config] App version was not supplied by the build; using default "${config.app.version}"`);
    }
    if (!supplied.buildId) {
      console.warn(`[config] Build id was not supplied by the build; using default "${config.app.buildId}"`);
    }
  }
  const errors = configErrors(config);
  if (errors.length === 0) return;
  console.error('Configuration validation failed:', errors);
  if (production) {
    throw new Error(`Invalid production configuration: ${errors.join(', ')}`);
  }
}

export const config: AppConfig = buildConfig(buildSettings.appEnvironment);
