// The document AI panel against `kelvra serve` and the fake AI service on loopback: the sample
// opens with its summary, an answer streams in with a page reference that moves the viewer, a
// follow-up carries the earlier turn, page scope sends that page only, a rate limit counts down
// before Retry works, Stop Generation drops the transfer, the conversation survives a reload, and
// every request that left the machine went to the fake with the feature that asked. Screenshots
// of the panel (streaming, with references, with an error) in light and dark mode go to
// artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startFakeAi } from './lib/fake_ai.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const STREAM_PATH = '/api/ai?op=chat-stream';
const CHAT_PATH = '/api/ai/chat';
const FEE_QUOTE = 'The Client will pay a fixed fee of USD 18,500';

describe('document AI panel', () => {
  let fake;
  let session;
  let page;
  let fileHash;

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

  // The panel as a sidebar or as the floating dialog.
  const panel = () => page.getByRole('complementary', { name: 'AI Tools' }).or(page.getByRole('dialog', { name: 'AI Tools' }));
  const response = () => panel().getByRole('region', { name: 'AI response' });
  const questionBox = () => panel().getByRole('textbox', { name: 'Your question' });
  const viewer = () => page.getByRole('region', { name: 'PDF document viewer' });

  /** Defines pageOneOffset() in the page: page 1's top in pixels below the viewer's top. */
  const definePageOneOffset = () =>
    page.evaluate(() => {
      window.pageOneOffset = () => {
        const pageElement = document.querySelector('[data-page-number="1"]');
        const scroller = pageElement?.closest('[aria-label="PDF document viewer"]');
        return pageElement && scroller ? pageElement.getBoundingClientRect().top - scroller.getBoundingClientRect().top : NaN;
      };
    });

  /** Calls an engine command as the view does. */
  const invoke = (name, args = {}) =>
    page.evaluate(
      ({ name, args }) => fetch(`/ipc/${name}`, { method: 'POST', body: JSON.stringify(args) }).then((r) => r.json()),
      { name, args },
    );

  const turnCount = async () => (await invoke('panel.conversation', { fileHash })).conversation?.turns.length ?? 0;

  async function waitForTurns(count) {
    await page.waitForFunction(
      async ({ fileHash, count }) => {
        const result = await fetch('/ipc/panel.conversation', { method: 'POST', body: JSON.stringify({ fileHash }) }).then((r) => r.json());
        return (result.conversation?.turns.length ?? 0) === count;
      },
      { fileHash, count },
      { polling: 100 },
    );
  }

  /** Types a question and sends it; resolves with the index the fake's log will give its request. */
  async function ask(question) {
    const from = (await fake.log()).length;
    await questionBox().fill(question);
    await panel().getByRole('button', { name: 'Ask Question' }).click();
    return from;
  }

  const streamRequest = (from) => fake.waitForRequest((r) => r.path === STREAM_PATH, from);

  async function inBothModes(target, name) {
    await snapshot(target, `${name}-light.png`);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await snapshot(target, `${name}-dark.png`);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
  }

  /** Waits for the sample's text; opens the panel when it did not open by itself. */
  async function sampleWithPanel() {
    await page.getByRole('heading', { name: 'sample-document.pdf' }).waitFor();
    await page.waitForFunction(async () => {
      const state = await fetch('/ipc/session.state', { method: 'POST', body: '{}' }).then((r) => r.json());
      return state.docId && state.textChunkCount > 0 && !state.isProcessingText;
    });
    fileHash = (await invoke('session.state')).fileHash;
    if ((await panel().count()) === 0) await page.getByRole('button', { name: '✨ AI Tools' }).click();
    await panel().waitFor();
  }

  it('opens the sample with the panel, whose summary, profile and suggestions come from the service', async () => {
    await page.getByRole('button', { name: 'Try sample PDF' }).click();
    await sampleWithPanel();
    const summary = await fake.waitForRequest((r) => r.path === CHAT_PATH && r.body?.mode === 'summary');
    assert.equal(summary.body.chunks.length, 1);
    assert.equal(summary.body.maxOutputTokens, 16000);
    // The summary is kept in the text cache, where the notes export takes it from.
    await page.waitForFunction(
      async (fileHash) => {
        const status = await fetch('/ipc/panel.status', { method: 'POST', body: JSON.stringify({ fileHash }) }).then((r) => r.json());
        return typeof status.summary === 'string' && status.summary.includes('Consulting Services Agreement');
      },
      fileHash,
      { polling: 100 },
    );
    // The fake classifies the agreement as legal: the model chips say so.
    await panel().getByText('LEGAL document').waitFor();
    await panel().getByText('Suggested Questions').waitFor();
    // The suggestions wait for the classification, so they are a legal document's.
    await panel().getByRole('button', { name: 'What are the payment terms of this agreement?' }).waitFor();
    await panel().getByText('Ask Anything').waitFor();
  });

  it('streams an answer, then shows its reference, which moves the viewer to the page', async () => {
    await fake.script({ route: 'stream', tokenDelayMs: 150 });
    const from = await ask('What is the fee?');
    const sent = await streamRequest(from);
    assert.equal(sent.body.mode, 'qa');
    assert.equal(sent.body.question, 'What is the fee?');
    assert.equal(sent.body.knowledgeMode, 'document');
    assert.equal(sent.body.temperature, 0.3);
    assert.ok(sent.body.chunks.length > 0 && sent.body.chunks.every((c) => c.page === 1));

    await response().getByRole('button', { name: 'Stop Generation' }).waitFor();
    await response().getByText('According to page 1').waitFor();
    await inBothModes(panel(), 'ai-panel-streaming');

    await response().getByText('Response complete').waitFor();
    await waitForTurns(1);
    await panel().getByText('References').first().waitFor();
    await panel().getByText(FEE_QUOTE).first().waitFor();
    await inBothModes(panel(), 'ai-panel-references');

    // Zoom until page 1's top can scroll well out of view, scroll it away, then follow the
    // answer's reference back to it.
    await definePageOneOffset();
    const overflow = () => viewer().evaluate((element) => element.scrollHeight - element.clientHeight);
    while ((await overflow()) < 300) {
      const before = await overflow();
      await page.getByRole('button', { name: 'Zoom In (+)' }).click();
      await page.waitForFunction(
        (before) => {
          const element = document.querySelector('[aria-label="PDF document viewer"]');
          return element.scrollHeight - element.clientHeight > before;
        },
        before,
      );
    }
    await viewer().evaluate((element) => element.scrollTo(0, element.scrollHeight));
    await page.waitForFunction(() => window.pageOneOffset() < -100);
    await response().getByRole('button', { name: /^\[1\] Page 1/ }).click();
    await page.waitForFunction(() => Math.abs(window.pageOneOffset()) < 80);
    // With the panel open the toolbar is compact: fitting to width is under "More tools".
    await page.getByRole('button', { name: 'More tools' }).click();
    await page.getByRole('menuitem', { name: 'Fit to Width (0)' }).click();
    await page.getByRole('menu').waitFor({ state: 'hidden' });
  });

  it('sends the earlier turn with a follow-up question', async () => {
    const from = await ask('What about the deadline?');
    const sent = await streamRequest(from);
    assert.match(sent.body.question, /^Previous conversation:\n\nUser: What is the fee\?\nAssistant: According to page 1/);
    assert.match(sent.body.question, /\nCurrent question: What about the deadline\?$/);
    await response().getByText('Response complete').waitFor();
    await waitForTurns(2);
    // The thread keeps the question as typed.
    await panel().getByText('What about the deadline?', { exact: true }).first().waitFor();
    await panel().getByText('Invoices are due within thirty (30) days of receipt.').first().waitFor();
  });

  it('sends only the current page with page scope', async () => {
    await panel().getByRole('button', { name: 'This page', exact: true }).click();
    await panel().getByText('AI will focus on page 1').waitFor();
    await panel().getByText(/Will send \(page 1\)/).waitFor();
    const turnsBefore = await turnCount();
    const from = await ask('Summarize the key points from this page.');
    const sent = await streamRequest(from);
    const pageChunks = (await invoke('session.state')).textChunkCount;
    assert.ok(sent.body.chunks.length >= 1 && sent.body.chunks.length <= Math.min(5, pageChunks));
    assert.ok(sent.body.chunks.every((c) => c.page === 1), JSON.stringify(sent.body.chunks.map((c) => c.page)));
    await response().getByText('Response complete').waitFor();
    await waitForTurns(turnsBefore + 1);
    const { conversation: after } = await invoke('panel.conversation', { fileHash });
    assert.equal(after.turns.at(-1).scope, 'page');
    assert.equal(after.turns.at(-1).pageNumber, 1);
    await panel().getByRole('button', { name: 'Whole doc', exact: true }).click();
  });

  it('shows a rate limit with its countdown, and Retry sends the question again once it has run out', async () => {
    const turnsBefore = await turnCount();
    // The service refuses the stream with HTTP 429 and names its wait in Retry-After.
    await fake.script({ route: 'stream', status: 429, retryAfter: 5 });
    await ask('What is the fee?');
    await response().getByText('Rate Limit Reached').waitFor();
    await panel().getByText('Please wait 5 seconds before trying again.').first().waitFor();
    await panel().getByText(/Rate limit resets in \d+ seconds?/).waitFor();
    await panel().getByRole('button', { name: /^Wait \d+s$/ }).waitFor();
    await inBothModes(panel(), 'ai-panel-rate-limit');
    await snapshot(page, 'ai-panel-rate-limit-notice.png');
    // The countdown runs down to an enabled Retry.
    await panel().getByRole('button', { name: /^Wait [1-4]s$/ }).waitFor();
    const retry = panel().getByRole('button', { name: 'Retry', exact: true }).first();
    await retry.waitFor();
    await page.waitForFunction(
      () => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Retry' && !b.disabled),
      null,
      { polling: 100, timeout: 10000 },
    );
    await retry.click();
    assert.equal(await questionBox().inputValue(), 'What is the fee?');
    const from = (await fake.log()).length;
    await panel().getByRole('button', { name: 'Ask Question' }).click();
    await streamRequest(from);
    await response().getByText('Response complete').waitFor();
    await waitForTurns(turnsBefore + 1);
  });

  it('stops a streaming answer, which drops the transfer and records nothing', async () => {
    const turnsBefore = await turnCount();
    await fake.script({ route: 'stream', tokenDelayMs: 300 });
    const from = await ask('What is the fee?');
    await streamRequest(from);
    await response().getByText('According').waitFor();
    await response().getByRole('button', { name: 'Stop Generation' }).click();
    const dropped = await fake.waitForRequest((r) => r.path === STREAM_PATH && r.closedByClient, from);
    assert.equal(dropped.body.question.endsWith('What is the fee?'), true);
    // The partial answer stays; no turn is recorded.
    await response().getByText('According').waitFor();
    assert.equal(await response().getByText('Response complete').count(), 0);
    assert.equal(await turnCount(), turnsBefore);
  });

  it('shows the conversation again after a reload', async () => {
    const turns = await turnCount();
    // The engine keeps the open document: the reloaded view shows it again, the panel closed.
    await page.reload();
    await sampleWithPanel();
    assert.equal(await turnCount(), turns);
    await panel().getByText('What is the fee?', { exact: true }).first().waitFor();
    await panel().getByText('What about the deadline?', { exact: true }).first().waitFor();
    await panel().getByRole('button', { name: 'p.1', exact: true }).first().waitFor();
  });

  it('sent every request to the fake service only, each named by the feature that asked', async () => {
    const entries = await invoke('egress.list');
    assert.ok(entries.length > 0);
    const elsewhere = entries.filter((e) => e.host !== fake.host);
    assert.deepEqual(elsewhere, [], 'requests to other hosts');
    const unnamed = entries.filter((e) => !e.feature);
    assert.deepEqual(unnamed, [], 'requests without a feature');
    const features = new Set(entries.map((e) => e.feature));
    for (const feature of ['ai.chat-stream', 'ai.chat', 'ai.classify-document']) assert.ok(features.has(feature), `${feature} in ${[...features]}`);
    // The journal and the fake agree on the streams sent.
    const streams = (await fake.log()).filter((r) => r.path === STREAM_PATH).length;
    assert.equal(entries.filter((e) => e.feature === 'ai.chat-stream').length, streams);
    assert.deepEqual(session.pageErrors, []);
  });
});
