// The annotation list in the left rail and the notes export, against `kelvra serve` in headless
// Chromium: a highlight made in the viewer is listed, found by search, exported as Markdown and
// deleted from the list (and from the page); without a passphrase both refuse politely.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, it } from 'node:test';
import { selectText } from './lib/selection.mjs';
import { openSample, openSession, snapshot } from './lib/session.mjs';

const EXPORT_REFUSAL = 'Please load a PDF and configure encryption (click "Auto-Secured" or "Custom Key" in the header)';

describe('annotations: the Notes list and the notes export', () => {
  let session;
  let page;

  const list = () => page.locator('[data-annotation-list]');
  const overlayHighlights = () => page.locator('[data-overlay-type="highlight"]');

  before(async () => {
    session = await openSession({ acceptDownloads: true });
    ({ page } = session);
    await openSample(page);
  });

  after(async () => {
    await session?.close();
  });

  it('lists a new highlight under its page, and finds it by page number', async () => {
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

  it('exports the highlight as Markdown through the export dialog', async () => {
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

  it('deletes the highlight from the list after confirming; the page loses it too', async () => {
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

  it('asks for a passphrase before listing or exporting', async () => {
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
    assert.deepEqual(session.pageErrors, []);
  });
});
