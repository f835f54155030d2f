import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatBytes, type WipeResult } from './api';
import { summaryWithin, wipeOutcome, wipeWithin, WipeTimeoutError } from './dataWipe';
import { encryptionToggleLabel } from './EncryptionSettings';

const result = (overrides: Partial<WipeResult>): WipeResult => ({
  success: true,
  clearedStorages: ['localStorage', 'indexedDB'],
  failedStorages: [],
  totalItemsRemoved: 12,
  errors: [],
  metric: null,
  ...overrides,
});

afterEach(() => vi.useRealTimers());

describe('data wipe', () => {
  it('records a clean wipe and reloads after a second', () => {
    expect(wipeOutcome({ result: result({}) })).toEqual({
      notice: null,
      record: { message: 'Successfully wiped all data: 12 items from localStorage, indexedDB', level: 'info' },
      reloadAfterMs: 1000,
    });
  });

  it('tells the user about problems and records them as a warning', () => {
    const outcome = wipeOutcome({ result: result({ success: false, errors: ['Failed to clear secretStore: locked', '2 cookies still present'] }) });
    const text = 'Data deletion completed with issues: Failed to clear secretStore: locked, 2 cookies still present';
    expect(outcome).toEqual({ notice: text, record: { message: text, level: 'warning' }, reloadAfterMs: 1000 });
  });

  it('gives up after 20 seconds with the time-out message and reloads later', async () => {
    vi.useFakeTimers();
    const never = new Promise<WipeResult>(() => {});
    const wiping = wipeWithin(never);
    const caught = wiping.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(19999);
    await vi.advanceTimersByTimeAsync(1);
    const error = await caught;
    expect(error).toBeInstanceOf(WipeTimeoutError);
    expect((error as Error).message).toBe('data wipe timed out after 20s');
    expect(wipeOutcome({ error })).toMatchObject({
      notice: 'Data deletion took too long and was stopped. Some data may remain — the page will reload to clear in-memory state.',
      reloadAfterMs: 2500,
    });
    expect(wipeOutcome({ error: new Error('Command not permitted: storage.wipe') })).toMatchObject({
      notice: 'Failed to delete data completely. The page will reload to clear in-memory state.',
      reloadAfterMs: 1500,
    });
  });

  it('shows zero counts when counting takes more than five seconds or fails', async () => {
    vi.useFakeTimers();
    const slow = summaryWithin(new Promise(() => {}));
    await vi.advanceTimersByTimeAsync(5000);
    await expect(slow).resolves.toEqual({ totalAnnotations: 0, cachedDocuments: 0 });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(summaryWithin(Promise.reject(new Error('locked')))).resolves.toEqual({ totalAnnotations: 0, cachedDocuments: 0 });
    await expect(summaryWithin(Promise.resolve({ totalAnnotations: 3, cachedDocuments: 1 }))).resolves.toEqual({ totalAnnotations: 3, cachedDocuments: 1 });
  });
});

describe('storage texts', () => {
  it.each([
    [0, '0 B'],
    [512, '512.00 B'],
    [1536, '1.50 KB'],
    [1048576, '1.00 MB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [3 * 1024 ** 4, '3072.00 GB'],
  ])('formatBytes(%i) = %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('labels the encryption toggle with the mode and the strip state', () => {
    expect(encryptionToggleLabel('auto', false)).toBe('🔒 Auto-Secured ▼');
    expect(encryptionToggleLabel('custom', true)).toBe('🔑 Custom Key ▲');
  });
});
