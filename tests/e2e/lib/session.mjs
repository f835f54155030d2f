// The set-up every browser suite shares: `kelvra serve` with a throw-away data directory,
// Chromium, one page on the server's URL, the page's uncaught errors, and screenshots in
// artifacts/.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { engineCommandsError, launchBrowser } from './browser.mjs';
import { startServer } from './server.mjs';

export const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'artifacts');

/**
 * Starts a server and a browser and opens the server's URL in a new page (or leaves the page blank
 * with `navigate: false`, for listeners that must see the first load).
 * The basics tour, which starts by itself over the first document, is marked done in the engine's
 * store before the page loads, unless `tourDone: false` (a first visit).
 * `close()` ends both, and then fails if the view called an engine command the server does not
 * offer (the refusal that closed the page may have come after the suite's last step).
 * `serverEnv` goes to the server's environment (service addresses of a loopback fake).
 * @param {{ serverArgs?: string[], serverEnv?: Record<string, string>, viewport?: {width: number, height: number}, acceptDownloads?: boolean, permissions?: string[], navigate?: boolean, tourDone?: boolean }} options
 */
export async function openSession({
  serverArgs = [],
  serverEnv = {},
  viewport = { width: 1280, height: 800 },
  acceptDownloads = false,
  permissions = [],
  navigate = true,
  tourDone = true,
} = {}) {
  await mkdir(ARTIFACTS, { recursive: true });
  const server = await startServer({ args: serverArgs, env: serverEnv });
  let browser;
  const close = async () => {
    const commandsError = browser ? engineCommandsError(browser) : null;
    await browser?.close();
    await server.stop();
    if (commandsError) throw commandsError;
  };
  try {
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport, deviceScaleFactor: 1, acceptDownloads });
    if (permissions.length) await context.grantPermissions(permissions, { origin: server.origin });
    if (tourDone) await setStoredValue(server, BASICS_TOUR_KEY, '2');
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    if (navigate) await page.goto(server.url);
    return { server, browser, context, page, pageErrors, close };
  } catch (error) {
    await close().catch(() => {});
    throw error;
  }
}

export const BASICS_TOUR_KEY = 'kelvra:tour-completed';

/**
 * Writes a key of the engine's key-value store (what the view reads as local storage). Sent from
 * here, not the browser, so the browser still trades the token in the page's URL for its cookie.
 */
async function setStoredValue(server, key, value) {
  const response = await fetch(`${server.origin}/ipc/kv.set?token=${server.token}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, value }),
  });
  if (!response.ok) throw new Error(`kv.set ${key} answered ${response.status}: ${await response.text()}`);
}

/**
 * Saves a screenshot of a page or of one element to artifacts/`name`, with the pointer moved out of
 * the way, no tooltip showing and transitions run to their end. `options` go to Playwright's
 * screenshot call (e.g. `fullPage`).
 * @param {import('playwright-core').Page | import('playwright-core').Locator} target
 */
export async function snapshot(target, name, options = {}) {
  const page = 'mouse' in target ? target : target.page();
  await page.mouse.move(1, 1);
  await page.waitForFunction(() => document.querySelector('[role="tooltip"]') === null);
  await target.screenshot({ path: path.join(ARTIFACTS, name), animations: 'disabled', ...options });
}

/**
 * Opens the sample document from the landing view, waits for its pages and closes the AI panel
 * the sample opens with (when it did), so the viewer has the window's width.
 * @param {import('playwright-core').Page} page
 */
export async function openSample(page) {
  await page.getByRole('button', { name: 'Try sample PDF' }).click();
  await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
  await page.getByText('Loading PDF…').waitFor({ state: 'hidden' });
  const closeAi = page.getByRole('button', { name: 'Close AI panel' });
  if (await closeAi.count()) await closeAi.click();
}
