import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildConfig, configErrors, validateConfig, type AppConfig } from './config';

const MIB = 1024 * 1024;
const supplied = { version: true, buildId: true };

type Breakage = [string, (config: AppConfig) => void, string];

const breakages: Breakage[] = [
  ['password minimum 3', (c) => (c.security.passwordMinLength = 3), 'Password minimum length must be at least 4 characters'],
  ['127-bit key', (c) => (c.security.encryptionKeyLength = 127), 'Encryption key length must be at least 128 bits'],
  ['cache just under 10 MiB', (c) => (c.storage.maxCacheSize = 10 * MIB - 1), 'Maximum cache size must be at least 10MB'],
  ['9 text chunks', (c) => (c.performance.maxTextChunks = 9), 'Maximum text chunks must be at least 10'],
  ['99 tokens per chunk', (c) => (c.performance.maxTokensPerChunk = 99), 'Maximum tokens per chunk must be at least 100'],
];

afterEach(() => vi.restoreAllMocks());

describe('configuration validation', () => {
  it('accepts all three shipped variants, including development with its 4-character passwords', () => {
    for (const environment of ['production', 'staging', 'development'] as const) {
      expect(configErrors(buildConfig(environment)), environment).toEqual([]);
    }
    expect(buildConfig('development').security.passwordMinLength).toBe(4);
  });

  it.each(breakages)('%s is reported', (_, breakIt, message) => {
    const config = buildConfig('development');
    breakIt(config);
    expect(configErrors(config)).toEqual([message]);
  });

  it('limits themselves are accepted', () => {
    const config = buildConfig('production');
    config.security.passwordMinLength = 4;
    config.security.encryptionKeyLength = 128;
    config.storage.maxCacheSize = 10 * MIB;
    config.performance.maxTextChunks = 10;
    config.performance.maxTokensPerChunk = 100;
    expect(configErrors(config)).toEqual([]);
  });

  it('production refuses to start with every message joined by ", "', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const config = buildConfig('production');
    config.security.passwordMinLength = 2;
    config.performance.maxTokensPerChunk = 10;
    expect(() => validateConfig(config, supplied)).toThrow(
      new Error(
        'Invalid production configuration: Password minimum length must be at least 4 characters, ' +
          'Maximum tokens per chunk must be at least 100',
      ),
    );
    expect(error).toHaveBeenCalledWith('Configuration validation failed:', expect.any(Array));
  });

  it.each(['development', 'staging'] as const)('%s only logs an invalid configuration', (environment) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const config = buildConfig(environment);
    config.performance.maxTextChunks = 1;
    expect(() => validateConfig(config, supplied)).not.toThrow();
    expect(error).toHaveBeenCalledWith('Configuration validation failed:', ['Maximum text chunks must be at least 10']);
  });

  it('production warns twice when the build supplied neither version nor build id', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    validateConfig(buildConfig('production'), { version: false, buildId: false });
    expect(warn).toHaveBeenCalledTimes(2);
    validateConfig(buildConfig('development'), { version: false, buildId: false });
    expect(warn).toHaveBeenCalledTimes(2);
  });
});
