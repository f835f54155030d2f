// Browser mode only answers the page it launched: token, loopback Host and same-origin POSTs.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

function request(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path, headers: { Host: `127.0.0.1:${port}`, ...headers } },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
      },
    );
    req.setTimeout(10000, () => req.destroy(new Error(`${method} ${path} timed out`)));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe('browser-mode request checks', () => {
  let server;
  let cookie;

  before(async () => {
    server = await startServer();
    const first = await request(server.port, { path: `/?token=${server.token}` });
    assert.ok([301, 302, 303, 307, 308].includes(first.status), `token exchange answered ${first.status}`);
    assert.ok(!String(first.headers.location ?? '').includes('token='), 'redirect keeps the token in the address');
    const setCookie = [first.headers['set-cookie'] ?? []].flat().join('\n');
    assert.match(setCookie, /HttpOnly/i);
    assert.match(setCookie, /SameSite=Strict/i);
    cookie = setCookie.split(';')[0];
  });

  after(async () => {
    await server?.stop();
  });

  it('refuses requests without the token or cookie', async () => {
    for (const [method, path] of [
      ['GET', '/'],
      ['GET', '/index.html'],
      ['GET', '/events'],
      ['POST', '/ipc/app.info'],
    ]) {
      const res = await request(server.port, { method, path, body: method === 'POST' ? '{}' : undefined });
      assert.equal(res.status, 401, `${method} ${path}`);
    }
    const wrong = await request(server.port, { path: '/?token=0000' });
    assert.equal(wrong.status, 401, 'wrong token');
  });

  it('the cookie alone is enough', async () => {
    const res = await request(server.port, { path: '/', headers: { Cookie: cookie } });
    assert.equal(res.status, 200);
    assert.match(res.body, /<div id="root"><\/div>/);
  });

  it('refuses a Host other than its own loopback name and port', async () => {
    for (const host of ['evil.example', `evil.example:${server.port}`, `127.0.0.1:${server.port + 1}`]) {
      const res = await request(server.port, { path: '/', headers: { Host: host, Cookie: cookie } });
      assert.notEqual(res.status, 200, host);
      assert.ok(res.status >= 400, `${host} answered ${res.status}`);
    }
  });

  it('refuses a command posted from a foreign Origin but runs it from its own', async () => {
    const post = (origin) =>
      request(server.port, {
        method: 'POST',
        path: '/ipc/app.info',
        headers: { Cookie: cookie, Origin: origin, 'Content-Type': 'application/json' },
        body: '{}',
      });
    assert.equal((await post('http://evil.example')).status, 403);
    assert.equal((await post(`http://localhost:${server.port + 1}`)).status, 403);
    const own = await post(server.origin);
    assert.equal(own.status, 200);
    assert.equal(typeof JSON.parse(own.body), 'object');
  });

  // Cookies ignore ports: a page served from any other local port sends our cookie along when it
  // frames us, so only the app's refusal to be framed keeps it out.
  it('a page on another local port cannot frame the app', async () => {
    const other = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><iframe id="app" src="${server.origin}/"></iframe>`);
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      await page.goto(server.url); // the user opened the app: the browser holds the cookie
      await page.locator('#root').waitFor({ state: 'attached' });
      await page.goto(`http://127.0.0.1:${other.address().port}/`);
      const frame = await (await page.waitForSelector('#app')).contentFrame();
      await frame.waitForLoadState('load');
      assert.equal(await frame.locator('#root').count(), 0, `the app loaded inside ${frame.url()}`);
    } finally {
      await browser.close();
      other.close();
    }
  });
});
