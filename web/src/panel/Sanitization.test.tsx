import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { EMPTY_DOCUMENT_STATE, type DocumentState } from '../viewing/api';
import { AiPanelContent } from './AiPanelContent';
import { engineEvent, settle, stubPanelEngine } from './panelEngineStub';
import { REDACTION_COMPLETE_EVENT, type SanitizationReview, type SanitizedDocument } from './sanitizedEngine';

const DOC: DocumentState = { ...EMPTY_DOCUMENT_STATE, docId: 'd1', fileHash: 'h1', fileName: 'letter.pdf', pageCount: 2, textChunkCount: 2 };

const email = { type: 'EMAIL', value: 'jane@doe.org', redactedValue: '[EMAIL]', page: 1, confidence: 0.95 };
const name = { type: 'NAME', value: 'Jane Doe', redactedValue: '[NAME]', page: 2, confidence: 0.8 };
const REVIEW: SanitizationReview = {
  hasPii: true,
  riskLevel: 'medium',
  entities: [email, name],
  selected: ['jane@doe.org', 'Jane Doe'],
  expanded: ['EMAIL', 'NAME'],
  groups: [
    { type: 'EMAIL', label: 'Email', color: 'warning', entities: [email] },
    { type: 'NAME', label: 'Name', color: 'info', entities: [name] },
  ],
};
const record = (over: Partial<SanitizedDocument> = {}): SanitizedDocument => ({
  id: 1,
  fileHash: 'h1',
  sanitizedAt: 1,
  riskLevel: 'medium',
  entities: [email],
  sanitizedChunks: [{ text: 'Contact [EMAIL]', page: 1 }],
  excludedEntities: ['Jane Doe'],
  ...over,
});

function renderPanel(onOpenEditor?: () => void) {
  render(
    <AiPanelContent
      onOpenEditor={onOpenEditor}
      fileHash="h1"
      document={DOC}
      currentPage={1}
      selectedText=""
      onNavigateToPage={() => {}}
      pending={null}
      onPromptUsed={() => {}}
      autoSummary={false}
    />,
  );
}

async function pick(model: string) {
  fireEvent.mouseDown(screen.getByRole('combobox', { name: 'Model' }));
  fireEvent.click(screen.getByRole('option', { name: new RegExp(`^${model}`) }));
  await settle();
}

async function ask(question: string) {
  fireEvent.change(screen.getByRole('textbox', { name: 'Your question' }), { target: { value: question } });
  fireEvent.click(screen.getByRole('button', { name: 'Ask Question' }));
  await settle();
}

const startedStream = () => ({ path: 'text', streamId: 's1', question: 'Q?', chunkCount: 1, pages: [1], estimatedTokens: 10, withHistory: false });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  cleanup();
  vi.unstubAllGlobals();
  window.localStorage.clear();
});

describe('sanitised text in the AI panel', () => {
  it('"Sanitize First" scans, lets the user leave a value in, keeps the copy and asks with it', async () => {
    let stored: SanitizedDocument | null = null;
    const engine = stubPanelEngine({
      'sanitized.get': () => ({ document: stored, summary: null }),
      'sanitized.scan': () => REVIEW,
      'sanitized.apply': (args) => (stored = record({ entities: [email] })) && { ...stored, args },
      'panel.ask': startedStream,
    });
    renderPanel();
    await settle();
    await pick('Claude Opus 4.6');
    const privacy = screen.getByRole('dialog', { name: 'Protect Your Privacy' });
    expect(within(privacy).getByText('What Sanitization Does:')).toBeTruthy();
    fireEvent.click(within(privacy).getByRole('button', { name: 'Sanitize First' }));
    await settle();

    const dialog = screen.getByRole('dialog', { name: 'PII Sanitization' });
    expect(engine.argsOf('sanitized.scan')).toEqual([{ fileHash: 'h1' }]);
    expect(within(dialog).getByText(/Found 2 potential PII item\(s\)\. Risk level:/)).toBeTruthy();
    expect(within(within(dialog).getByRole('group', { name: 'Name' })).getByText('1/1')).toBeTruthy();
    expect(within(dialog).getByText('Page 2 • 80% confidence')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('checkbox', { name: 'Jane Doe' }));
    expect(within(within(dialog).getByRole('group', { name: 'Name' })).getByText('0/1')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sanitize & Continue (1 items)' }));
    await settle();
    await settle(1000);

    expect(engine.argsOf('sanitized.apply')[0]).toMatchObject({ fileHash: 'h1', riskLevel: 'medium', selected: ['jane@doe.org'] });
    expect(screen.queryByRole('dialog')).toBeNull();
    // The waiting model is applied with the sanitised version on.
    expect(window.localStorage.getItem('kelvra_preferred_model')).toBe('claude-opus-4-6');
    expect(screen.getByText('PII Sanitized (1 items redacted) - Preview')).toBeTruthy();
    expect(screen.getByText('🛡️ Privacy Protected')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Open Edit PDF/ })).toBeNull(); // no hub to open here
    await ask('Who wrote this?');
    expect(engine.argsOf('panel.ask')[0]).toMatchObject({ model: 'claude-opus-4-6', useSanitized: true });
  });

  it('offers the kept copy for an anonymised model; a private model or "Use Anyway" turns it off', async () => {
    const engine = stubPanelEngine({ 'sanitized.get': () => ({ document: record(), summary: null }), 'panel.ask': startedStream });
    renderPanel();
    await settle();
    await pick('Claude Opus 4.6');
    const dialog = screen.getByRole('dialog', { name: 'Document Already Sanitized' });
    expect(within(dialog).getByText('This document has been sanitized. 1 PII item(s) were redacted.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Use Sanitized Version' }));
    await settle(1000);
    await ask('First?');
    expect(engine.argsOf('panel.ask')[0]).toMatchObject({ useSanitized: true });

    await pick('Qwen 3 4B');
    expect(screen.getByText('Private - Data never leaves Venice')).toBeTruthy();
    await pick('Claude Opus 4.6');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await settle(1000);
    // Cancelling kept the private model; the flag went off with it.
    expect(screen.getByText('Private - Data never leaves Venice')).toBeTruthy();
    expect(screen.queryByText('🛡️ Privacy Protected')).toBeNull();
  });

  it('shows the not-sanitised warning, the redaction notice after the redaction event, and a failed scan with Retry', async () => {
    let doc: SanitizedDocument | null = null;
    let scans = 0;
    stubPanelEngine({
      'sanitized.get': () => ({ document: doc, summary: null }),
      'sanitized.scan': () => {
        scans += 1;
        if (scans === 1) throw new Error('Detector unavailable');
        return { ...REVIEW, hasPii: false, entities: [], selected: [], expanded: [], groups: [] };
      },
      'sanitized.apply': () => record({ entities: [] }),
    });
    const openEditor = vi.fn();
    renderPanel(openEditor);
    await settle();
    await pick('Claude Opus 4.6');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Use Anyway' }));
    await settle(1000);
    expect(screen.getByText('⚠️ Document Not Sanitized')).toBeTruthy();
    expect(screen.getByText('Not sanitized')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Or redact permanently in Edit PDF' }));
    expect(openEditor).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Sanitize Now' }));
    await settle();
    const dialog = screen.getByRole('dialog', { name: 'PII Sanitization' });
    expect(within(dialog).getByText('Detector unavailable')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retry' }));
    await settle();
    expect(within(dialog).getByText('No personal information detected in this document.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await settle(1000);

    doc = record({ entities: [email], sanitizedChunks: [], pdfRedacted: true });
    await engineEvent(REDACTION_COMPLETE_EVENT, { fileHash: 'another' });
    await settle();
    expect(screen.queryByText('Document PII Redacted')).toBeNull();
    await engineEvent(REDACTION_COMPLETE_EVENT, { fileHash: 'h1' });
    await settle();
    expect(screen.getByText('Document PII Redacted')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Edit PDF/ })).toBeNull();
  });

  it('previews the engine\'s pages with label badges, one tab per page', async () => {
    stubPanelEngine({
      'sanitized.get': () => ({ document: record(), summary: null }),
      'sanitized.preview': () => ({
        preview: {
        pages: [
          { page: 1, chunks: [[{ text: 'Contact ' }, { text: '[EMAIL]', label: 'EMAIL', type: 'EMAIL', color: '#1976d2' }]] },
          { page: 3, chunks: [[{ text: 'Page three' }]] },
        ],
        categories: [{ type: 'EMAIL', label: 'Email', color: '#1976d2', count: 1 }],
        legend: [{ type: 'EMAIL', label: 'Email', color: '#1976d2' }],
        },
      }),
    });
    renderPanel();
    await settle();
    await pick('Claude Opus 4.6');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Use Sanitized Version' }));
    await settle(1000);
    fireEvent.click(screen.getByText('PII Sanitized (1 items redacted) - Preview'));
    await settle();
    const preview = screen.getByRole('dialog', { name: 'Sanitized Document Preview' });
    expect(within(preview).getByRole('tab', { name: 'Page 3' })).toBeTruthy();
    expect(within(preview).getByText('1 Email')).toBeTruthy();
    expect(window.getComputedStyle(within(preview).getByText('[EMAIL]')).backgroundColor).toBe('rgb(25, 118, 210)');
    fireEvent.click(within(preview).getByRole('tab', { name: 'Page 3' }));
    expect(within(preview).getByText('Page three')).toBeTruthy();
  });
});
