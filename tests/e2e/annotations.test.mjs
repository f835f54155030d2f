// The annotation list in the left rail and the notes export, against `kelvra serve` in headless
// Chromium: a highlight made in the viewer is listed, found by search, exported as Markdown and
// deleted from the list (and from the page); without a passphrase both refuse politely.
//
// Steps that need an engine command the running binary does not register are skipped with the
// command's name.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { selectText } from './lib/selection.mjs';

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'artifacts');
const EXPORT_REFUSAL = 'Please load a PDF and configure encryption (click "Auto-Secured" or "Custom Key" in the header)';

/** A screenshot once transitions have finished and no tooltip is showing. */
async function snapshot(page, name) {
  await page.mouse.move(1000, 30);
  await page.waitForTimeout(450);
  await page.screenshot({ path: path.join(ARTIFACTS, name) });
}


describe('annotations: the Notes list and the notes export', () => {
  let server;
  let browser;
  let page;
  const missing = new Set();
  const pageErrors = [];

  const needs = (t, ...commands) => {
    const absent = commands.filter((command) => missing.has(command));
    if (absent.length === 0) return false;
    t.skip(`waits for engine command ${absent.join(', ')}`);
    return true;
  };

  const list = () => page.locator('[data-annotation-list]');
  const overlayHighlights = () => page.locator('[data-overlay-type="highlight"]');

  before(async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    server = await startServer();
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1, acceptDownloads: true });
    page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(server.url);
    // Probed with empty arguments: each of these changes nothing without a document.
    const probe = ['document.pageRuns', 'annotations.list', 'annotations.save', 'annotations.export', 'encryption.state'];
    const statuses = await page.evaluate(async (names) => {
      const out = {};
      for (const name of names) {
        const response = await fetch(`/ipc/${name}`, { method: 'POST', body: '{}', credentials: 'same-origin' });
        out[name] = response.status === 403 ? await response.text() : 'ok';
      }
      return out;
    }, probe);
    for (const [name, status] of Object.entries(statuses)) if (status.includes('Command not permitted')) missing.add(name);
    if (missing.size) console.log(`# engine commands not registered yet: ${[...missing].join(', ')}`);

    await page.getByRole('button', { name: 'Try sample PDF' }).click();
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    await page.getByText('Loading PDF…').waitFor({ state: 'hidden' });
    const closeAi = page.getByRole('button', { name: 'Close AI panel' });
    if (await closeAi.count()) await closeAi.click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('lists a new highlight under its page, and finds it by page number', async (t) => {
    if (needs(t, 'document.pageRuns', 'annotations.save', 'annotations.list')) return;
    await page.getByRole('tab', { name: 'Notes' }).click();
    await list().getByText('No annotations yet').waitFor();
    await list().getByText('Select text in the PDF to create highlights or notes').waitFor();

    await selectText(page, 'This Consulting Services Agreement');
    await page.keyboard.press('h');
    await page.locator('[data-page-number="1"] [data-overlay-type="highlight"]').waitFor();

    const items = list().getByRole('listitem');
    await items.first().waitFor();
    assert.equal(await items.count(), 1);
    await items.first().getByText('Page 1', { exact: true }).waitFor();
    await list().getByText('1 Highlights').waitFor();
    await list().getByText('0 Notes').waitFor();
    await list().getByText('Showing 1 of 1 annotations').waitFor();
    await snapshot(page, 'annotations-notes-tab.png');

    const search = list().getByRole('textbox', { name: 'Search annotations' });
    await search.fill('2');
    await list().getByText('No annotations match your filters').waitFor();
    await list().getByText('Showing 0 of 1 annotations').waitFor();
    await search.fill('1');
    await list().getByText('Showing 1 of 1 annotations').waitFor();
    await search.fill('');

    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await snapshot(page, 'annotations-notes-tab-dark.png');
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
  });

  it('exports the highlight as Markdown through the export dialog', async (t) => {
    if (needs(t, 'annotations.list', 'annotations.export')) return;
    await page.getByRole('button', { name: '💾 Export' }).click();
    const dialog = page.getByRole('dialog', { name: 'Export Annotations' });
    await dialog.getByText('Select Format').waitFor();
    await dialog.getByText('Human-readable format with formatted notes and citations').waitFor();
    assert.equal(await dialog.getByRole('radio', { name: /Encrypted ZIP/ }).isDisabled(), true);
    assert.equal(await dialog.getByRole('radio', { name: /Markdown/ }).isChecked(), true);
    await snapshot(page, 'annotations-export-dialog.png');

    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Export' }).click()]);
    assert.match(download.suggestedFilename(), /^sample-document_export_\d{4}-\d\d-\d\dT\d\d-\d\d\.md$/);
    const markdown = await readFile(await download.path(), 'utf8');
    assert.match(markdown, /^# sample-document\.pdf\n/);
    assert.ok(markdown.includes('## Highlights (1)'), markdown);
    assert.ok(markdown.includes('### Page 1\n\n1. **"(no text)"**\n   *Color: #FFEB3B*'), markdown);
    await dialog.waitFor({ state: 'detached' });
  });

  it('deletes the highlight from the list after confirming; the page loses it too', async (t) => {
    if (needs(t, 'annotations.save', 'annotations.list')) return;
    const item = list().getByRole('listitem').first();
    await item.getByRole('button', { name: 'Delete annotation' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete Highlight?' });
    await confirm.getByText('Are you sure you want to delete this highlight?').waitFor();
    await confirm.getByText('Text Highlight on page 1').waitFor();
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.equal(await overlayHighlights().count(), 1);

    await item.getByRole('button', { name: 'Delete annotation' }).click();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    await list().getByText('No annotations yet').waitFor();
    await overlayHighlights().first().waitFor({ state: 'detached' });
    await page.getByText('No annotations yet').first().waitFor();
  });

  it('asks for a passphrase before listing or exporting', async (t) => {
    if (needs(t, 'encryption.state')) return;
    await page.getByRole('button', { name: '🔒 Auto-Secured ▼' }).click();
    const strip = page.getByRole('region', { name: 'Encryption Settings' });
    await strip.getByRole('button', { name: 'Use Custom Passphrase' }).click();
    await page.getByRole('button', { name: '🔑 Custom Key ▲' }).waitFor();
    await page.getByText('Encryption Key Required').waitFor();
    await page.getByText('Configure encryption in the Advanced Security settings to view and manage your annotations.').waitFor();

    await page.getByRole('button', { name: '💾 Export' }).click();
    await page.getByText(EXPORT_REFUSAL, { exact: true }).waitFor();
    assert.equal(await page.getByRole('dialog', { name: 'Export Annotations' }).count(), 0);

    await strip.getByRole('button', { name: 'Use Auto Key' }).click();
    await page.getByRole('button', { name: /^🔒 Auto-Secured/ }).waitFor();
  });

  it('raised no page errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
