import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ExportDialog } from './ExportDialog';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** The engine's export command, answering with `answer` (a result, or a failure with its status). */
function stubExport(answer: { status: number; body: unknown }) {
  const calls: Call[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ command: String(url).replace(/^\/ipc\//, ''), args: JSON.parse(String(init.body)) as Record<string, unknown> });
      return new Response(JSON.stringify(answer.body), { status: answer.status });
    }),
  );
  return calls;
}

function renderDialog() {
  const onClose = vi.fn();
  const onBusyChange = vi.fn();
  render(<ExportDialog open fileHash="abc" fileName="Contract.pdf" onClose={onClose} onBusyChange={onBusyChange} />);
  return { onClose, onBusyChange };
}

const checkbox = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;

afterEach(() => cleanup());

describe('export dialog', () => {
  it('offers the three working formats and keeps notes tied to highlights', () => {
    stubExport({ status: 200, body: null });
    renderDialog();
    expect(screen.getByRole('dialog', { name: 'Export Annotations' })).toBeTruthy();
    const radios = screen.getAllByRole('radio') as HTMLInputElement[];
    expect(radios.map((radio) => [radio.value, radio.disabled])).toEqual([
      ['markdown', false],
      ['json', false],
      ['pdf', false],
      ['encrypted-zip', true],
    ]);
    expect(radios[0]?.checked).toBe(true);
    expect([checkbox('Include highlights'), checkbox('Include notes'), checkbox('Include document summary')].every((box) => box.checked)).toBe(true);
    expect(checkbox('Include AI conversations (coming soon)')).toMatchObject({ checked: false, disabled: true });

    fireEvent.click(checkbox('Include highlights'));
    expect(checkbox('Include notes').disabled).toBe(true);
    fireEvent.click(checkbox('Include highlights'));
    expect(checkbox('Include notes').disabled).toBe(false);

    expect(screen.queryByText(/Annotated PDF export is experimental/)).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: /Annotated PDF/ }));
    expect(screen.getByText('Annotated PDF export is experimental. Highlights are shown as text markers on each page.')).toBeTruthy();
  });

  it('downloads the engine’s file and closes half a second later', async () => {
    const calls = stubExport({ status: 200, body: { blob: 'b7', name: 'Contract_export_2026-12-15T05-30.json', mediaType: 'application/json;charset=utf-8' } });
    const clicks: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.getAttribute('href') ?? '', download: this.download });
    });
    const { onClose, onBusyChange } = renderDialog();
    fireEvent.click(screen.getByRole('radio', { name: /JSON/ }));
    fireEvent.click(checkbox('Include document summary'));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));

    await waitFor(() => expect(clicks).toEqual([{ href: '/blob/b7', download: 'Contract_export_2026-12-15T05-30.json' }]));
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({
      command: 'annotations.export',
      args: { fileHash: 'abc', fileName: 'Contract.pdf', format: 'json', includeHighlights: true, includeNotes: true, includeSummary: false },
    });
    expect(calls[0]?.args.exportedDate).toEqual(expect.any(String));
    expect(calls[0]?.args.exportedTime).toEqual(expect.any(String));
    expect(onBusyChange.mock.calls).toEqual([[true], [false]]);
    expect(onClose).not.toHaveBeenCalled();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });

  it.each([
    [{ status: 422, body: { error: 'Annotated PDF export failed: No annotations to export' } }, 'Annotated PDF export failed: No annotations to export'],
    [{ status: 200, body: {} }, 'The export returned no file'],
  ])('shows a failure and stays open (%j)', async (answer, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    stubExport(answer);
    const { onClose } = renderDialog();
    fireEvent.click(screen.getByRole('radio', { name: /Annotated PDF/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await screen.findByText(message);
    expect((screen.getByRole('button', { name: 'Export' }) as HTMLButtonElement).disabled).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(onClose).not.toHaveBeenCalled();
  });
});
