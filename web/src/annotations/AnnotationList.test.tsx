import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { StoredAnnotation } from './api';
import { AnnotationList, LIST_REFRESH_MS } from './AnnotationList';
import { useAnnotationChanges } from './changes';
import { stubAnnotationEngine as stubEngine } from './engineStub';

const rect = { x: 10, y: 10, w: 20, h: 2 };

const marks: StoredAnnotation[] = [
  { id: 1, fileHash: 'h', page: 2, type: 'highlight', rect, color: '#FFEB3B' },
  { id: 2, fileHash: 'h', page: 1, type: 'note', rect, text: 'Check the fee' },
  { id: 3, fileHash: 'h', page: 12, type: 'area-highlight', rect, color: '#2196F3' },
];

function ChangeProbe({ onChange }: { onChange: () => void }) {
  useAnnotationChanges('h', 'viewer-overlay', onChange);
  return null;
}

const listProps = { fileHash: 'h', hasDocument: true, hasPassphrase: true, passphraseVersion: 0, onNavigate: () => {} };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('annotation list', () => {
  it('reads the store for each document and passphrase, then every 10 s, never twice at once', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const engine = stubEngine(marks);
    engine.hold = true;
    const { rerender } = render(<AnnotationList {...listProps} />);
    await waitFor(() => expect(engine.lists()).toBe(1));
    expect(screen.getByText('Loading annotations...')).toBeTruthy();

    // The periodic read is skipped while the first one is still running.
    act(() => vi.advanceTimersByTime(LIST_REFRESH_MS));
    expect(engine.lists()).toBe(1);
    engine.hold = false;
    engine.held.shift()?.();
    await screen.findByText('Showing 3 of 3 annotations');
    expect(screen.getByText('2 Highlights')).toBeTruthy();
    expect(screen.getByText('1 Notes')).toBeTruthy();
    const pages = screen.getAllByText(/^Page \d+$/).map((chip) => chip.textContent);
    expect(pages).toEqual(['Page 1', 'Page 2', 'Page 12']);

    act(() => vi.advanceTimersByTime(LIST_REFRESH_MS));
    await waitFor(() => expect(engine.lists()).toBe(2));

    // A new passphrase reads at once, even while a periodic read is on its way.
    engine.hold = true;
    act(() => vi.advanceTimersByTime(LIST_REFRESH_MS));
    await waitFor(() => expect(engine.lists()).toBe(3));
    rerender(<AnnotationList {...listProps} passphraseVersion={1} />);
    await waitFor(() => expect(engine.lists()).toBe(4));
    engine.hold = false;
    engine.held.splice(0).forEach((release) => release());
    await screen.findByText('Showing 3 of 3 annotations');

    rerender(<AnnotationList {...listProps} passphraseVersion={2} hasPassphrase={false} />);
    expect(screen.getByText('Encryption Key Required')).toBeTruthy();
    act(() => vi.advanceTimersByTime(3 * LIST_REFRESH_MS));
    expect(engine.lists()).toBe(4);
  });

  it('goes to an item’s page and narrows the list by search and type', async () => {
    stubEngine(marks);
    const onNavigate = vi.fn();
    render(<AnnotationList {...listProps} onNavigate={onNavigate} />);
    fireEvent.click(await screen.findByText('Page 12'));
    expect(onNavigate).toHaveBeenCalledWith(12);

    const search = screen.getByRole('textbox', { name: 'Search annotations' });
    fireEvent.change(search, { target: { value: 'FEE' } });
    expect(screen.getByText('Showing 1 of 3 annotations')).toBeTruthy();
    expect(screen.getByText('Check the fee')).toBeTruthy();
    fireEvent.change(search, { target: { value: '7' } });
    expect(screen.getByText('No annotations match your filters')).toBeTruthy();
    expect(screen.getByText('Showing 0 of 3 annotations')).toBeTruthy();

    fireEvent.change(search, { target: { value: '' } });
    fireEvent.mouseDown(screen.getByRole('combobox', { name: 'Filter by type' }));
    const options = screen.getAllByRole('option').map((option) => option.textContent);
    expect(options).toEqual(['All (3)', 'Highlights (2)', 'Notes (1)']);
    fireEvent.click(screen.getByRole('option', { name: 'Highlights (2)' }));
    await waitFor(() => expect(screen.getByText('Showing 2 of 3 annotations')).toBeTruthy());
    expect(screen.queryByText('Check the fee')).toBeNull();
  });

  it('deletes a mark only after confirming, reads the list again and tells the viewer', async () => {
    const engine = stubEngine(marks);
    const viewerReload = vi.fn();
    render(
      <>
        <ChangeProbe onChange={viewerReload} />
        <AnnotationList {...listProps} />
      </>,
    );
    const item = (await screen.findByText('Page 2')).closest('li');
    expect(item).toBeTruthy();
    fireEvent.click(within(item as HTMLElement).getByRole('button', { name: 'Delete annotation' }));
    let dialog = await screen.findByRole('dialog', { name: 'Delete Highlight?' });
    expect(within(dialog).getByText('Are you sure you want to delete this highlight?')).toBeTruthy();
    expect(within(dialog).getByText('Text Highlight on page 2')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(engine.calls.some((c) => c.command === 'annotations.delete')).toBe(false);

    fireEvent.click(within(item as HTMLElement).getByRole('button', { name: 'Delete annotation' }));
    dialog = await screen.findByRole('dialog', { name: 'Delete Highlight?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await screen.findByText('Showing 2 of 2 annotations');
    expect(engine.calls.filter((c) => c.command === 'annotations.delete').map((c) => c.args)).toEqual([{ id: 1 }]);
    expect(screen.queryByText('Page 2')).toBeNull();
    expect(viewerReload).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    // A note's confirmation quotes its text, as the viewer's does.
    const note = screen.getByText('Page 1').closest('li') as HTMLElement;
    fireEvent.click(within(note).getByRole('button', { name: 'Delete annotation' }));
    dialog = await screen.findByRole('dialog', { name: 'Delete Note?' });
    expect(within(dialog).getByText('"Check the fee"')).toBeTruthy();
  });
});
