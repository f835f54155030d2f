// The digital signing tool against `kelvra serve` in headless Chromium: a certificate is created
// on the spot, the open document is signed and downloaded, and the download is checked by
// poppler's pdfsig; the tool then lists the signature in the working copy. A PKCS#12 file with a
// wrong password is refused with the tool's message.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openSample, openSession, snapshot } from './lib/session.mjs';

describe('digital signature tool', () => {
  let session;
  let page;
  let dir;

  const hub = () => page.getByRole('dialog', { name: 'Edit PDF' });
  const tool = (label) => hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label });

  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'kelvra-signature-'));
    session = await openSession({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    ({ page } = session);
  });

  after(async () => {
    await session?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('creates a certificate and signs the document so that pdfsig accepts it', async () => {
    await openSample(page);
    await page.getByRole('button', { name: '✏️ Edit PDF' }).click();
    await hub().waitFor();
    await tool('Digital Sign').click();
    await hub().getByText('No digital signatures found on this PDF. Import a certificate above to add one.').waitFor();

    const create = hub().getByRole('button', { name: 'Create Certificate' });
    assert.equal(await create.isDisabled(), true);
    await hub().getByLabel('Your Name *').fill('Playwright Signer');
    await create.click();
    await hub().getByText('Certificate Imported').waitFor();
    await hub().getByText('CN=Playwright Signer').first().waitFor();
    await hub().getByText('RSA', { exact: true }).waitFor();

    const download = page.waitForEvent('download');
    await hub().getByRole('button', { name: 'Sign PDF & Download' }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), 'sample-document_digitally_signed.pdf');
    const saved = path.join(dir, 'signed.pdf');
    await file.saveAs(saved);
    await hub().getByText('PDF has been digitally signed and downloaded successfully.').waitFor();

    const report = spawnSync('pdfsig', [saved], { encoding: 'utf8' }).stdout;
    assert.equal(report.match(/Signature is Valid\./g)?.length, 1, report);
    execFileSync('qpdf', ['--check', saved]);
    assert.ok(readFileSync(saved).includes('/adbe.pkcs7.detached'));

    // The working copy is the signed document now: its one signature is listed as valid.
    await hub().getByText('Existing Signatures').waitFor();
    const rows = hub().getByTestId('signature-row');
    await rows.first().waitFor();
    assert.equal(await rows.count(), 1);
    await rows.first().getByText('Valid', { exact: true }).waitFor();
    await rows.first().getByText('Playwright Signer', { exact: true }).waitFor();
    await snapshot(hub(), 'digital-signature.png');
  });

  it('refuses a PKCS#12 file with a wrong password and keeps the form', async () => {
    await hub().getByRole('button', { name: 'Clear' }).click();
    await hub().getByText('Quick Start: Create Certificate').waitFor();

    const key = path.join(dir, 'key.pem');
    const cert = path.join(dir, 'cert.pem');
    const p12 = path.join(dir, 'id.p12');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '30', '-subj', '/CN=Imported Person'], { stdio: 'ignore' });
    execFileSync('openssl', ['pkcs12', '-export', '-inkey', key, '-in', cert, '-out', p12, '-passout', 'pass:right'], { stdio: 'ignore' });

    await hub().getByTestId('certificate-file').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await hub().getByText('Please select a .p12 or .pfx certificate file').waitFor();
    await hub().getByTestId('certificate-file').setInputFiles(p12);
    await hub().getByLabel('Certificate Password').fill('wrong');
    await hub().getByRole('button', { name: 'Import Certificate' }).click();
    await hub().getByText('Incorrect certificate password').waitFor();

    await hub().getByLabel('Certificate Password').fill('right');
    await hub().getByRole('button', { name: 'Import Certificate' }).click();
    await hub().getByText('CN=Imported Person').first().waitFor();
  });
});
