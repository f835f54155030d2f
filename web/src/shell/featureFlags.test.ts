import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FEATURE_FLAGS_KEY, FeatureFlagService } from './featureFlags';

function storedOverrides(): unknown {
  const raw = window.localStorage.getItem(FEATURE_FLAGS_KEY);
  return raw === null ? null : JSON.parse(raw);
}

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('feature flag resolution', () => {
  it('a stored override beats the build-time setting', () => {
    window.localStorage.setItem(FEATURE_FLAGS_KEY, JSON.stringify({ findIndex: true, analytics: false }));
    const flags = new FeatureFlagService({ FINDINDEX: 'false', ANALYTICS: 'true' });
    expect(flags.isEnabled('findIndex')).toBe(true);
    expect(flags.isEnabled('analytics')).toBe(false);
  });

  it.each([
    ['true', true],
    ['1', true],
    ['false', false],
    ['0', false],
    ['yes', false],
    ['', false],
  ])('build-time setting %j turns findIndex (default off) %s', (value, expected) => {
    expect(new FeatureFlagService({ FINDINDEX: value }).isEnabled('findIndex')).toBe(expected);
  });

  it('the build-time setting is looked up by the upper-case name, and a missing one leaves the default', () => {
    const flags = new FeatureFlagService({ findIndex: 'true', STORAGEQUOTAS: 'false' });
    expect(flags.isEnabled('findIndex')).toBe(false);
    expect(flags.isEnabled('storageQuotas')).toBe(false);
    expect(flags.isEnabled('errorMonitoring')).toBe(true);
  });

  it('changes are saved at once and reset brings the default back', () => {
    const flags = new FeatureFlagService({});
    expect(flags.toggle('findIndex')).toBe(true);
    flags.disable('analytics');
    expect(storedOverrides()).toEqual({ findIndex: true, analytics: false });

    const reloaded = new FeatureFlagService({});
    expect(reloaded.isEnabled('findIndex')).toBe(true);
    reloaded.reset('findIndex');
    expect(reloaded.isEnabled('findIndex')).toBe(false);
    expect(reloaded.getAll().find((f) => f.name === 'findIndex')?.overridden).toBe(false);

    reloaded.resetAll();
    expect(reloaded.isEnabled('analytics')).toBe(true);
    expect(storedOverrides()).toEqual({});
  });

  it('overrides that are not JSON are logged and ignored', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(FEATURE_FLAGS_KEY, '{findIndex: true');
    const flags = new FeatureFlagService({});
    expect(error).toHaveBeenCalledWith('Failed to load feature flag overrides:', expect.any(SyntaxError));
    expect(flags.getAll().every((flag) => !flag.overridden)).toBe(true);
    expect(flags.isEnabled('findIndex')).toBe(false);
  });

  it('getByTrack groups the table', () => {
    const flags = new FeatureFlagService({});
    expect(flags.getByTrack('A').map((f) => f.name)).toEqual(['storageQuotas', 'errorMonitoring', 'analytics']);
    expect(flags.getByTrack('D').map((f) => f.name)).toEqual(['undoRedo', 'bookmarks']);
  });
});
