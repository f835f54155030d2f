import { describe, expect, it } from 'vitest';
import { destination, egressRows, formatTransferSize, resultLabel } from './egressJournal';

const entry = (time: number, extra: Record<string, unknown> = {}) => ({
  time,
  method: 'POST',
  scheme: 'https',
  host: 'api.example.test:8443',
  path: '/api/ai/chat',
  feature: 'ai.chat',
  status: 200,
  outcome: 'ok',
  bytesSent: 10,
  bytesReceived: 20,
  ...extra,
});

describe('egress journal rows', () => {
  it('lists the newest request first', () => {
    const rows = egressRows([entry(1), entry(3), entry(2)]);
    // The journal's own order (the order requests started) wins over the clock.
    expect(rows.map((r) => r.time)).toEqual([2, 3, 1]);
  });

  it('leaves out anything that is not an entry and fills missing fields', () => {
    const rows = egressRows([null, 'x', { method: 'GET' }, { time: 5, bytesSent: -3, status: '200' }]);
    expect(rows).toEqual([
      {
        time: 5,
        method: '',
        scheme: '',
        host: '',
        path: '',
        feature: '',
        status: 0,
        outcome: '',
        bytesSent: 0,
        bytesReceived: 0,
      },
    ]);
    expect(egressRows({ entries: [] })).toEqual([]);
  });

  it('shows the destination without a query and the result as status or outcome', () => {
    const rows = egressRows([
      entry(1),
      entry(2, { outcome: 'failed', status: 0 }),
      entry(3, { outcome: 'cancelled', status: 0 }),
      entry(4, { status: 503 }),
    ]);
    expect(rows.map(destination)).toEqual(Array(4).fill('https://api.example.test:8443/api/ai/chat'));
    expect(rows.map(resultLabel)).toEqual(['503', 'cancelled', 'failed', '200']);
  });

  it.each([
    [0, '0 B'],
    [-1, '0 B'],
    [Number.NaN, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [20 * 1024, '20 KB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
    [3 * 1024 ** 4, '3072 GB'],
  ])('formats %s bytes as %s', (bytes, expected) => {
    expect(formatTransferSize(bytes)).toBe(expected);
  });
});
