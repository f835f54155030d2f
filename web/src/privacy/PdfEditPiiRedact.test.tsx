import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { PdfEditPiiRedact } from './PdfEditPiiRedact';
import type { PiiReview } from './piiReview';

type Answer = { status: number; body: unknown };

/** The engine's commands, each answering from `answers` (a queue per command). */
function stubEngine(answers: Record<string, Answer[]>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(String(url).replace(/^\/ipc\//, ''));
      calls.push({ command, args: JSON.parse(String(init.body)) as Record<string, unknown> });
      const answer = answers[command]?.shift() ?? { status: 404, body: { error: `unexpected ${command}` } };
      return new Response(JSON.stringify(answer.body), { status: answer.status });
    }),
  );
  return calls;
}

const match = (type: string, value: string, page: number, located = true) => ({
  type,
  value,
  redactedValue: `[${type}]`,
  page,
  confidence: 0.95,
  located,
  rects: located ? [{ x: 72, y: 700, width: 50, height: 12 }] : [],
});

const review: PiiReview = {
  hasPii: true,
  riskLevel: 'high',
  entityCount: 4,
  locatedCount: 3,
  selected: ['jane@doe.org', 'Jane Doe', 'Jane'],
  expanded: ['EMAIL', 'NAME'],
  matches: [match('EMAIL', 'jane@doe.org', 1), match('NAME', 'Jane Doe', 1), match('NAME', 'Jane', 2), match('NAME', 'John Roe', 1, false)],
  groups: [
    { type: 'EMAIL', label: 'Email', color: 'warning', values: [{ value: 'jane@doe.org', located: true, pages: [1], confidence: 0.95 }] },
    {
      type: 'NAME',
      label: 'Name',
      color: 'info',
      values: [
        { value: 'Jane Doe', located: true, pages: [1], confidence: 0.95, fragments: ['Jane'] },
        { value: 'Jane', located: true, pages: [2], confidence: 0.95, fragmentOf: 'Jane Doe' },
        { value: 'John Roe', located: false, pages: [], confidence: 0.6 },
      ],
    },
  ],
};

const file = { blob: 'b1', name: 'Report.PDF', pageCount: 2, size: 10, fileHash: 'h'.repeat(64) };
const redacted = { blob: 'b2', name: 'Report_pii_redacted.pdf', pageCount: 2, size: 9, fileHash: 'r'.repeat(64) };

function renderTool(onOpenAiPanel?: () => void) {
  const onEdited = vi.fn(async () => {});
  render(<PdfEditPiiRedact file={file} pageCount={2} currentPage={1} onEdited={onEdited} onSwitchTool={() => {}} onOpenAiPanel={onOpenAiPanel} />);
  return { onEdited };
}

async function scanned() {
  fireEvent.click(screen.getByRole('button', { name: 'Scan for Personal Information' }));
  await screen.findByText('Found 4 unique PII item(s) (3 located in PDF). Risk level:');
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('PII redaction tool', () => {
  it('shows a failed scan with its message and scans again on Retry', async () => {
    const calls = stubEngine({ 'pii.detect': [{ status: 422, body: { error: 'Detector unavailable' } }, { status: 200, body: review }] });
    renderTool();
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Personal Information' }));
    await screen.findByText('PII scan failed');
    expect(screen.getByText('Detector unavailable')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('HIGH');
    expect(calls.filter((c) => c.command === 'pii.detect').map((c) => c.args)).toEqual([
      { blob: 'b1', fileHash: file.fileHash },
      { blob: 'b1', fileHash: file.fileHash },
    ]);
  });

  it('reviews by category, counts the selection and leaves unlocated values unselectable', async () => {
    stubEngine({ 'pii.detect': [{ status: 200, body: review }] });
    renderTool();
    await scanned();
    expect(screen.getByText('3 of 3 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Apply Redactions (3 Items)' })).toBeTruthy();
    expect(screen.getByText('fragment')).toBeTruthy();
    expect((screen.getByRole('checkbox', { name: 'John Roe' }) as HTMLInputElement).disabled).toBe(true);
    const line = 'Not located • 60% confidence • May be false positive • Not located in PDF';
    expect(screen.getByText((_, element) => element?.tagName === 'SPAN' && element.textContent === line)).toBeTruthy();

    // Deselect All covers the fragment too; the counts follow.
    fireEvent.click(screen.getAllByRole('button', { name: 'Deselect All' })[1] as HTMLElement);
    expect(screen.getByText('1 of 3 selected')).toBeTruthy();
    expect(screen.getByText('0/2')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'jane@doe.org' }));
    expect((screen.getByRole('button', { name: 'Apply Redactions (0 Items)' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('redacts the selected values, shows what was covered and hands the copy over', async () => {
    const calls = stubEngine({
      'pii.detect': [{ status: 200, body: review }],
      'pii.redact': [
        { status: 422, body: { error: 'A redacted value can still be read: "jane@doe.org" on page 1' } },
        { status: 200, body: { ...redacted, summary: [{ type: 'EMAIL', value: 'jane@doe.org', pages: [1, 2] }], notLocated: [] } },
      ],
    });
    const openAi = vi.fn();
    const { onEdited } = renderTool(openAi);
    await scanned();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Jane Doe' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Placeholder Text' }));

    fireEvent.click(screen.getByRole('button', { name: 'Apply Redactions (2 Items)' }));
    await screen.findByText('A redacted value can still be read: "jane@doe.org" on page 1');
    expect(onEdited).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Apply Redactions (2 Items)' }));
    await screen.findByText('Redaction Complete — 1 item(s) redacted');
    expect(screen.getByText('EMAIL: "jane@doe.org" Redacted on pages 1, 2')).toBeTruthy();
    const sent = calls.filter((c) => c.command === 'pii.redact').map((c) => c.args);
    // The engine marks the scanned document (and the result) as redacted with the scan's risk.
    expect(sent[1]).toMatchObject({
      blob: 'b1',
      selected: ['jane@doe.org', 'Jane'],
      style: 'placeholder',
      removeMetadata: true,
      name: 'Report_pii_redacted.pdf',
      fileHash: file.fileHash,
      riskLevel: 'high',
    });
    await waitFor(() => expect(onEdited).toHaveBeenCalledWith(expect.objectContaining({ blob: 'b2' })));

    fireEvent.click(screen.getByRole('button', { name: 'Open AI Tools' }));
    expect(openAi).toHaveBeenCalled();
  });

  it('adds a custom value, or says why not under the field', async () => {
    stubEngine({
      'pii.detect': [{ status: 200, body: review }],
      'pii.addValue': [
        { status: 422, body: { error: 'This value is already in the list' } },
        {
          status: 200,
          body: {
            matches: [match('OTHER', 'RE-2026-03-0447', 1)],
            groups: [...review.groups, { type: 'OTHER', label: 'Other', color: 'default', values: [{ value: 'RE-2026-03-0447', located: true, pages: [1], confidence: 1 }] }],
            locatedCount: 4,
          },
        },
      ],
    });
    renderTool();
    await scanned();
    const field = screen.getByRole('textbox', { name: 'Add custom value to redact' });
    fireEvent.change(field, { target: { value: 'JANE@doe.org' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await screen.findByText('This value is already in the list');
    fireEvent.change(field, { target: { value: 'RE-2026-03-0447' } });
    expect(screen.queryByText('This value is already in the list')).toBeNull();
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('4 of 4 selected');
    expect((screen.getByRole('checkbox', { name: 'RE-2026-03-0447' }) as HTMLInputElement).checked).toBe(true);
    expect((field as HTMLInputElement).value).toBe('');
  });
});
