import { errorReporting, type ErrorReportingService } from './errorReporting';
import { featureFlags, type FeatureFlagService } from './featureFlags';

export interface CspViolationRecord {
  blockedURI: string;
  violatedDirective: string;
  effectiveDirective: string;
  originalPolicy: string;
  documentURI: string;
  referrer: string;
  statusCode: number;
  timestamp: string;
}

/** Reports content-security-policy violations of the page while error monitoring is on. */
export function installCspMonitor(
  target: Document = document,
  flags: () => FeatureFlagService = featureFlags,
  reporting: ErrorReportingService = errorReporting,
): () => void {
  const onViolation = (event: SecurityPolicyViolationEvent) => {
    const record: CspViolationRecord = {
      blockedURI: event.blockedURI,
      violatedDirective: event.violatedDirective,
      effectiveDirective: event.effectiveDirective,
      originalPolicy: event.originalPolicy,
      documentURI: event.documentURI,
      referrer: event.referrer,
      statusCode: event.statusCode,
      timestamp: new Date().toISOString(),
    };
    if (!flags().isEnabled('errorMonitoring')) return;
    reporting.captureMessage(
      `CSP Violation: ${record.violatedDirective} blocked ${record.blockedURI}`,
      'warning',
      { component: 'CSP', directive: record.effectiveDirective },
      { ...record },
    );
  };
  target.addEventListener('securitypolicyviolation', onViolation);
  return () => target.removeEventListener('securitypolicyviolation', onViolation);
}

export function warnNoRemoteMonitoring(flags: FeatureFlagService = featureFlags()): void {
  if (flags.isEnabled('errorMonitoring')) {
    console.warn('[errorMonitoring] No remote error-monitoring destination is configured; reports stay on this device.');
  }
}
