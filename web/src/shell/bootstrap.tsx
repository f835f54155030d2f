import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { loadStoreMirror } from '../storage/localStore';
import { App } from './App';
import { loadAppInfo } from './appInfo';
import { config, validateConfig } from './config';
import { installCspMonitor, warnNoRemoteMonitoring } from './cspMonitor';
import { applyDesignTokens } from './designTokens';
import { installKelvraGlobal } from './devMode';
import { errorReporting } from './errorReporting';
import { featureFlags } from './featureFlags';

/**
 * Start-up: everything the first render relies on is in place before it. The key-value store
 * comes first because flags, colour mode and developer mode read it synchronously.
 */
export async function bootstrap(root: HTMLElement): Promise<void> {
  errorReporting.installGlobalHandlers();
  await Promise.all([loadStoreMirror(), loadAppInfo()]);
  installKelvraGlobal();

  validateConfig(config);
  const flags = featureFlags();
  installCspMonitor();
  warnNoRemoteMonitoring(flags);
  applyDesignTokens();

  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
