// Sanitised text for anonymised models, against `kelvra serve` and the fake AI service: a
// document with an e-mail address is sanitised through the panel's dialogs, and a question to an
// anonymised model with "Use Sanitized Version" reaches the service with the placeholder, never
// the address; a private model gets the document's own text.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startFakeAi } from './lib/fake_ai.mjs';
import { onePagePdf } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const STREAM_PATH = '/api/ai?op=chat-stream';
const DETECT_PATH = '/api/ai/detect-pii';
const ADDRESS = 'jane@doe.org';

describe('sanitised text', () => {
  let fake;
  let session;
  let page;

  before(async () => {
    fake = await startFakeAi();
    session = await openSession({ serverEnv: fake.env });
    ({ page } = session);
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await fake?.stop();
    }
  });

  const panel = () => page.getByRole('complementary', { name: 'AI Tools' }).or(page.getByRole('dialog', { name: 'AI Tools' }));

  async function pickModel(name) {
    await panel().getByRole('combobox', { name: 'Model' }).click();
    await page.getByRole('option', { name: new RegExp(`^${name}`) }).click();
  }

  /** Asks in the panel; resolves with the stream request the service received. */
  async function ask(question) {
    const from = (await fake.log()).length;
    await panel().getByRole('textbox', { name: 'Your question' }).fill(question);
    await panel().getByRole('button', { name: 'Ask Question' }).click();
    const request = await fake.waitForRequest((r) => r.path === STREAM_PATH, from);
    await panel().getByRole('button', { name: 'Ask Question' }).waitFor();  // the answer is complete
    return request.body.chunks.map((c) => c.text).join('\n');
  }

  it('sanitises through the dialog and sends the placeholder to an anonymised model', async () => {
    await page.setInputFiles('#pdf-upload-input', {
      name: 'letter.pdf',
      mimeType: 'application/pdf',
      buffer: onePagePdf(`Contact ${ADDRESS} about the lease`),
    });
    await page.waitForFunction(async () => {
      const state = await fetch('/ipc/session.state', { method: 'POST', body: '{}' }).then((r) => r.json());
      return state.docId && state.textChunkCount > 0 && !state.isProcessingText;
    });
    if ((await panel().count()) === 0) await page.getByRole('button', { name: '✨ AI Tools' }).click();
    await panel().waitFor();

    await pickModel('Claude Sonnet 4.6');
    const privacy = page.getByRole('dialog', { name: 'Protect Your Privacy' });
    await privacy.getByRole('button', { name: 'Sanitize First' }).click();
    const dialog = page.getByRole('dialog', { name: 'PII Sanitization' });
    await dialog.getByText(ADDRESS).waitFor();
    await snapshot(dialog, 'sanitize-dialog.png');
    const detected = await fake.waitForRequest((r) => r.path === DETECT_PATH);
    assert.match(detected.body.chunks[0].text, /jane@doe\.org/);
    await dialog.getByRole('button', { name: 'Sanitize & Continue (1 items)' }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel().getByText('PII Sanitized (1 items redacted) - Preview').waitFor();

    // A private model gets the document's own text and turns the sanitised version off.
    await pickModel('GLM 5');
    await panel().getByText('Private - Data never leaves Venice').waitFor();
    assert.match(await ask('Who is the contact for the lease?'), /jane@doe\.org/);

    await pickModel('Claude Sonnet 4.6');
    const already = page.getByRole('dialog', { name: 'Document Already Sanitized' });
    await already.getByText('This document has been sanitized. 1 PII item(s) were redacted.').waitFor();
    await already.getByRole('button', { name: 'Use Sanitized Version' }).click();
    await panel().getByText('🛡️ Privacy Protected').waitFor();
    const sent = await ask('Who is the contact for the lease?');
    assert.match(sent, /\[EMAIL\]/);
    assert.doesNotMatch(sent, /jane@doe\.org/);
    await snapshot(panel(), 'sanitised-panel.png');
  });
});
