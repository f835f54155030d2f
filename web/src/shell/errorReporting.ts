export type ReportLevel = 'info' | 'warning' | 'error' | 'fatal';
export type Tags = Record<string, string>;
export type Extra = Record<string, unknown>;

export interface ErrorReport {
  level: ReportLevel;
  message: string;
  timestamp: string;
  sessionId: string;
  stack?: string;
  url: string;
  userAgent: string;
  context: { pdfContext: Record<string, unknown> } & Extra;
  tags: Tags;
}

export interface PerformanceMetric {
  name: string;
  value: number;
  unit: string;
  timestamp: number;
  tags?: Tags;
}

export const LOG_BUFFER_SIZE = 100;
export const METRIC_BUFFER_SIZE = 50;
const METRIC_REPORT_THRESHOLD = 10000;

const REDACTED_MESSAGE = 'Password-related error (details redacted for security)';
const REDACTED_STACK = 'Stack trace redacted for password-related error';

function newSessionId(): string {
  return `${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;
}

function toError(value: unknown): Error {
  if (value instanceof Error) return value;
  return new Error(typeof value === 'string' ? value : String(value));
}

/**
 * Collects failures, messages and timing metrics in short in-memory buffers and writes them to
 * the console. Nothing leaves the machine. Never throws.
 */
export class ErrorReportingService {
  private readonly sessionId = newSessionId();
  private pdfContext: Record<string, unknown> = {};
  private logs: ErrorReport[] = [];
  private metrics: PerformanceMetric[] = [];
  private readonly subscribers = new Set<() => void>();

  captureError(error: unknown, options: { level?: ReportLevel; tags?: Tags; extra?: Extra } = {}): void {
    try {
      const err = toError(error);
      const report = this.buildReport(options.level ?? 'error', err.message, options.tags, options.extra);
      report.stack = err.stack;
      if (/password/i.test(report.message)) {
        report.message = REDACTED_MESSAGE;
        report.stack = REDACTED_STACK;
      }
      this.pushLog(report);
      console.error('Production Error Report:', {
        message: report.message,
        timestamp: report.timestamp,
        sessionId: report.sessionId,
        tags: report.tags,
      });
      this.logAnalyticsLine(report);
    } catch {
      // Reporting must never become a failure of its own.
    }
  }

  captureMessage(message: string, level: ReportLevel = 'info', tags?: Tags, extra?: Extra): void {
    try {
      const report = this.buildReport(level, message, tags, extra);
      this.pushLog(report);
      if (level === 'error' || level === 'fatal') {
        console.error('Production Message:', {
          message: report.message,
          level: report.level,
          timestamp: report.timestamp,
          sessionId: report.sessionId,
        });
        this.logAnalyticsLine(report);
      }
    } catch {
      // See captureError.
    }
  }

  recordPerformanceMetric(metric: { name: string; value: number; unit: string; tags?: Tags }): void {
    try {
      this.metrics.push({ ...metric, timestamp: Date.now() });
      if (this.metrics.length > METRIC_BUFFER_SIZE) this.metrics.splice(0, this.metrics.length - METRIC_BUFFER_SIZE);
      if (metric.name.includes('error') || metric.value > METRIC_REPORT_THRESHOLD) {
        console.log('Would send metric to analytics:', {
          sessionId: this.sessionId,
          name: metric.name,
          value: metric.value,
          unit: metric.unit,
        });
      }
      this.notify();
    } catch {
      // See captureError.
    }
  }

  updatePDFContext(fields: Record<string, unknown>): void {
    this.pdfContext = { ...this.pdfContext, ...fields };
  }

  clearContext(): void {
    this.pdfContext = {};
  }

  clearLogs(): void {
    this.logs = [];
    this.metrics = [];
    this.notify();
  }

  getLogBuffer(): ErrorReport[] {
    return [...this.logs];
  }

  getMetrics(): PerformanceMetric[] {
    return [...this.metrics];
  }

  getSessionId(): string {
    return this.sessionId;
  }

  /** Called after every change of the buffers; returns the unsubscribe operation. */
  subscribe(callback: () => void): () => void {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  }

  /** Captures uncaught errors and unhandled promise rejections of the page. */
  installGlobalHandlers(target: Window = window): () => void {
    const onError = (event: ErrorEvent) => {
      this.captureError(event.error ?? event.message, {
        tags: { source: 'global-error' },
        extra: { filename: event.filename, lineno: event.lineno, colno: event.colno },
      });
    };
    const onRejection = (event: PromiseRejectionEvent) => {
      this.captureError(new Error(`Unhandled Promise Rejection: ${String(event.reason)}`), {
        tags: { source: 'unhandled-promise' },
      });
    };
    target.addEventListener('error', onError);
    target.addEventListener('unhandledrejection', onRejection);
    return () => {
      target.removeEventListener('error', onError);
      target.removeEventListener('unhandledrejection', onRejection);
    };
  }

  private buildReport(level: ReportLevel, message: string, tags: Tags = {}, extra: Extra = {}): ErrorReport {
    return {
      level,
      message,
      timestamp: new Date().toISOString(),
      sessionId: this.sessionId,
      url: typeof window !== 'undefined' ? window.location.href : '',
      userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
      context: { ...extra, pdfContext: { ...this.pdfContext } },
      tags: { ...tags },
    };
  }

  private pushLog(report: ErrorReport): void {
    this.logs.push(report);
    if (this.logs.length > LOG_BUFFER_SIZE) this.logs.splice(0, this.logs.length - LOG_BUFFER_SIZE);
    this.notify();
  }

  private logAnalyticsLine(report: ErrorReport): void {
    console.log('Would send to analytics:', {
      sessionId: report.sessionId,
      level: report.level,
      message: `${report.message.slice(0, 100)}...`,
    });
  }

  private notify(): void {
    for (const callback of [...this.subscribers]) {
      try {
        callback();
      } catch {
        // A broken subscriber must not break reporting.
      }
    }
  }
}

export const errorReporting = new ErrorReportingService();
