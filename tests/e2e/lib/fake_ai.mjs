// The fake AI service (kelvra-fake-ai, built beside kelvra in tests/) on a free loopback port:
// its request log and scripted replies, and the environment that points `kelvra serve` at it.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { KELVRA_BIN } from './server.mjs';

export const FAKE_AI_BIN = process.env.KELVRA_FAKE_AI_BIN || path.join(path.dirname(KELVRA_BIN), 'tests', 'kelvra-fake-ai');
const START_TIMEOUT_MS = 10000;
const WAIT_TIMEOUT_MS = 30000;
// Where the services the tests do not fake point: a closed loopback port.
const NOWHERE = 'http://127.0.0.1:9';

/**
 * @typedef {{method: string, path: string, body: any, time: number, closedByClient: boolean}} FakeRequest
 * @returns {Promise<{url: string, host: string, env: Record<string, string>,
 *   log: () => Promise<FakeRequest[]>, script: (spec: object) => Promise<void>, reset: () => Promise<void>,
 *   waitForRequest: (match: (r: FakeRequest) => boolean, from?: number) => Promise<FakeRequest>, stop: () => Promise<void>}>}
 */
export async function startFakeAi() {
  const child = spawn(FAKE_AI_BIN, ['--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
  };

  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`kelvra-fake-ai printed no address within ${START_TIMEOUT_MS} ms\n${stderr}`)), START_TIMEOUT_MS);
    lines.on('line', (line) => {
      if (!line.startsWith('KELVRA_AI_SERVICE_URL=')) return;
      clearTimeout(timer);
      resolve(line.slice('KELVRA_AI_SERVICE_URL='.length).trim());
    });
    child.once('error', reject);
    exited.then((code) => reject(new Error(`kelvra-fake-ai exited early (${code})\n${stderr}`)));
  }).catch(async (error) => {
    await stop();
    throw error;
  });
  child.stdout.resume();

  const call = async (method, route, body) => {
    const response = await fetch(`${url}/__fake/${route}`, { method, body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined });
    const text = await response.text();
    if (!response.ok) throw new Error(`fake ${route} answered ${response.status}: ${text}`);
    return JSON.parse(text);
  };
  const log = () => call('GET', 'log');

  /** The first logged request from index `from` on that `match` accepts, once it has arrived. */
  const waitForRequest = async (match, from = 0) => {
    const deadline = Date.now() + WAIT_TIMEOUT_MS;
    for (;;) {
      const found = (await log()).slice(from).find(match);
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no such request reached the fake AI service within ${WAIT_TIMEOUT_MS} ms`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };

  return {
    url,
    host: new URL(url).host,
    env: { KELVRA_AI_SERVICE_URL: url, KELVRA_PROVIDER_URL: `${url}/api/v1`, KELVRA_ACCOUNT_URL: NOWHERE, KELVRA_UPDATE_URL: NOWHERE },
    log,
    script: async (spec) => {
      await call('POST', 'script', spec);
    },
    reset: async () => {
      await call('POST', 'reset');
    },
    waitForRequest,
    stop,
  };
}
