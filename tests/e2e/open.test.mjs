// `kelvra serve --open FILE` hands FILE to the page through the same ready gate as the desktop.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { homedir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { onePagePdf } from './lib/pdf.mjs';
import { openSession } from './lib/session.mjs';

describe('serve --open', () => {
  let dir;
  let session;

  before(async () => {
    // Paths are only read inside the user's home (and removable media).
    dir = await mkdtemp(path.join(homedir(), '.kelvra-e2e-'));
    const file = path.join(dir, 'opened at start.pdf');
    await writeFile(file, onePagePdf('Hello Kelvra'));
    session = await openSession({ serverArgs: ['--open', file], navigate: false });
  });

  after(async () => {
    await session?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('shows the file once the page is ready, and only once', async () => {
    const { page, server } = session;
    await page.goto(server.url);
    await page.getByRole('heading', { name: 'opened at start.pdf' }).waitFor();
    await page.getByText('1 page', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Close document' }).click();
    await page.reload();
    await page.getByRole('button', { name: 'Open a PDF' }).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await page.getByRole('heading', { name: 'opened at start.pdf' }).count(), 0);
  });
});
