import { hasEngine, invoke } from '../bridge';

/** What the engine tells the view about itself (`app.info`). */
export interface AppInfo {
  version?: string;
  supportEmail?: string;
  /** The maker's service base address (blog, help). */
  aiServiceUrl?: string;
}

export const DEFAULT_SUPPORT_EMAIL = 'support@kelvra.app';

let info: AppInfo = {};

export async function loadAppInfo(): Promise<void> {
  if (!hasEngine()) return;
  try {
    const result = await invoke<AppInfo | null>('app.info');
    info = result && typeof result === 'object' ? result : {};
  } catch (error) {
    console.warn('[appInfo] app.info failed; using defaults:', error);
  }
}

export function appInfo(): AppInfo {
  return info;
}

export function supportEmail(): string {
  const address = info.supportEmail;
  return typeof address === 'string' && address.includes('@') ? address : DEFAULT_SUPPORT_EMAIL;
}

export const DEFAULT_SERVICE_URL = 'https://kelvra.app';

export function serviceUrl(): string {
  const address = info.aiServiceUrl;
  return typeof address === 'string' && /^https?:\/\//.test(address) ? address.replace(/\/+$/, '') : DEFAULT_SERVICE_URL;
}
