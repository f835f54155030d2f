// Starts `kelvra serve` on a free loopback port with a throw-away data directory.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const KELVRA_BIN = process.env.KELVRA_BIN || '/work/main/build/kelvra';
const READY_PREFIX = 'Kelvra is running at ';
const START_TIMEOUT_MS = 20000;

/**
 * `env` adds to (or replaces) the environment, e.g. service addresses on loopback fakes.
 * @param {{ args?: string[], env?: Record<string, string> }} options
 * @returns {Promise<{url: string, origin: string, port: number, token: string, dataDir: string, stop: () => Promise<void>}>}
 */
export async function startServer({ args = [], env = {} } = {}) {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'kelvra-e2e-'));
  const child = spawn(KELVRA_BIN, ['serve', '--port', '0', ...args], {
    // Outside services point at a closed loopback port: the tests never leave the machine.
    env: { ...process.env, KELVRA_DATA_DIR: dataDir, KELVRA_AI_SERVICE_URL: 'http://127.0.0.1:9', KELVRA_PROVIDER_URL: 'http://127.0.0.1:9', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });

  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-8000);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    await rm(dataDir, { recursive: true, force: true });
  };

  try {
    const url = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: child.stdout });
      const timer = setTimeout(() => reject(new Error(`no "${READY_PREFIX}…" line within ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
      const done = (fn, value) => {
        clearTimeout(timer);
        lines.removeAllListeners('line');
        fn(value);
      };
      lines.on('line', (line) => {
        if (line.startsWith(READY_PREFIX)) done(resolve, line.slice(READY_PREFIX.length).trim());
      });
      child.once('error', (error) => done(reject, error));
      exited.then(({ code, signal }) => done(reject, new Error(`kelvra serve exited early (code ${code}, signal ${signal})`)));
    });
    const parsed = new URL(url);
    const token = parsed.searchParams.get('token');
    if (!token) throw new Error(`printed URL carries no token: ${url}`);
    // Keep draining stdout so the server never blocks on a full pipe.
    child.stdout.resume();
    return { url, origin: parsed.origin, port: Number(parsed.port), token, dataDir, stop };
  } catch (error) {
    await stop();
    error.message += `\n--- kelvra stderr ---\n${stderr}`;
    throw error;
  }
}
