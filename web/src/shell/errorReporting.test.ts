import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { ErrorReportingService } from './errorReporting';

let log: MockInstance<typeof console.log>;
let error: MockInstance<typeof console.error>;

beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('errorReporting', () => {
  it('redacts password-related errors in the buffer and on the console', () => {
    const reporting = new ErrorReportingService();
    reporting.captureError(new Error('Wrong password for file'));
    const [report] = reporting.getLogBuffer();
    expect(report).toMatchObject({
      level: 'error',
      message: 'Password-related error (details redacted for security)',
      stack: 'Stack trace redacted for password-related error',
    });
    const printed = JSON.stringify([...error.mock.calls, ...log.mock.calls]);
    expect(printed).not.toContain('Wrong password');
    expect(error).toHaveBeenCalledWith(
      'Production Error Report:',
      expect.objectContaining({ message: 'Password-related error (details redacted for security)' }),
    );
  });

  it('keeps the last 100 reports and the last 50 metrics', () => {
    const reporting = new ErrorReportingService();
    for (let i = 1; i <= 101; i++) reporting.captureMessage(`message ${i}`);
    const logs = reporting.getLogBuffer();
    expect(logs).toHaveLength(100);
    expect(logs[0]?.message).toBe('message 2');
    expect(logs[99]?.message).toBe('message 101');

    for (let i = 1; i <= 51; i++) reporting.recordPerformanceMetric({ name: 'tick', value: i, unit: 'ms' });
    expect(reporting.getMetrics().map((m) => m.value)).toEqual(Array.from({ length: 50 }, (_, i) => i + 2));
  });

  it.each([
    ['render_error', 5, true],
    ['page_load', 12000, true],
    ['page_load', 10000, false],
    ['page_load', 800, false],
  ])('metric %s = %d is written to the console: %s', (name, value, written) => {
    const reporting = new ErrorReportingService();
    reporting.recordPerformanceMetric({ name, value, unit: 'ms' });
    const calls = log.mock.calls.filter(([first]) => first === 'Would send metric to analytics:');
    expect(calls).toHaveLength(written ? 1 : 0);
    if (written) expect(calls[0]?.[1]).toMatchObject({ sessionId: reporting.getSessionId(), name, value, unit: 'ms' });
  });

  it('only error and fatal messages reach the console', () => {
    const reporting = new ErrorReportingService();
    reporting.captureMessage('fine', 'info');
    reporting.captureMessage('hmm', 'warning');
    expect(error).not.toHaveBeenCalled();
    reporting.captureMessage('broken', 'fatal');
    expect(error).toHaveBeenCalledWith('Production Message:', expect.objectContaining({ message: 'broken', level: 'fatal' }));
    expect(log).toHaveBeenCalledWith('Would send to analytics:', expect.objectContaining({ message: 'broken...' }));
  });

  it('a report carries the document context, extra data and tags; the session id has its format', () => {
    const reporting = new ErrorReportingService();
    expect(reporting.getSessionId()).toMatch(/^\d{13}-[0-9a-z]+$/);
    reporting.updatePDFContext({ fileName: 'a.pdf' });
    reporting.updatePDFContext({ fileSize: 10 });
    reporting.captureError('plain text failure', { level: 'warning', tags: { source: 'x' }, extra: { step: 2 } });
    expect(reporting.getLogBuffer()[0]).toMatchObject({
      level: 'warning',
      message: 'plain text failure',
      context: { pdfContext: { fileName: 'a.pdf', fileSize: 10 }, step: 2 },
      tags: { source: 'x' },
    });
    reporting.clearContext();
    reporting.captureMessage('later');
    expect(reporting.getLogBuffer()[1]?.context.pdfContext).toEqual({});
  });

  it('captures unhandled rejections of the page with their tag', () => {
    const reporting = new ErrorReportingService();
    const uninstall = reporting.installGlobalHandlers(window);
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(event, 'reason', { value: 'boom' });
    window.dispatchEvent(event);
    uninstall();
    window.dispatchEvent(event);
    expect(reporting.getLogBuffer()).toEqual([
      expect.objectContaining({ message: 'Unhandled Promise Rejection: boom', tags: { source: 'unhandled-promise' } }),
    ]);
  });
});
