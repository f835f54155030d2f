import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import type { StoredAnnotation } from '../annotations/api';
import { stubAnnotationEngine } from '../annotations/engineStub';
import { OverlayLayer } from '../annotations/OverlayLayer';
import type { OverlayItem } from '../annotations/overlay';
import { useAnnotationOverlay, type AnnotationOverlay } from './useAnnotationOverlay';

const rect = { x: 10, y: 20, w: 30, h: 2 };
const NO_ITEMS: readonly OverlayItem[] = [];

/** The first page's marks, drawn as the viewer draws them. */
function FirstPage({ onOverlay }: { onOverlay: (overlay: AnnotationOverlay) => void }) {
  const overlay = useAnnotationOverlay('h', true, 0);
  onOverlay(overlay);
  return <OverlayLayer items={overlay.byPage.get(0) ?? NO_ITEMS} rotation={0} onOpenNote={() => {}} />;
}

afterEach(cleanup);

describe('annotation overlay', () => {
  it('keeps the element of a drawn mark when the stored mark takes its place', async () => {
    const stored: StoredAnnotation[] = [{ id: 1, fileHash: 'h', page: 1, type: 'area-highlight', rect, color: '#2196F3' }];
    const engine = stubAnnotationEngine(stored);
    let overlay: AnnotationOverlay | null = null;
    render(<FirstPage onOverlay={(current) => (overlay = current)} />);
    await screen.findByRole('img', { name: 'Area highlight' });

    engine.holdSaves = true;
    let saved: Promise<void> = Promise.resolve();
    act(() => {
      saved = overlay!.addAndSave({ fileHash: 'h', page: 1, type: 'highlight', rect, color: '#FFEB3B' }, 'save failed');
    });
    // Drawn at once, before the engine answers.
    const drawn = screen.getByRole('img', { name: 'Highlighted text' });

    await waitFor(() => expect(engine.heldSaves).toHaveLength(1));
    engine.heldSaves.shift()?.();
    await act(() => saved);
    await waitFor(() => expect(overlay!.byPage.get(0)?.map((mark) => mark.dbId)).toEqual([1, 2]));
    expect(screen.getByRole('img', { name: 'Highlighted text' })).toBe(drawn);

    // Later reloads keep it too.
    const lists = engine.lists();
    act(() => overlay!.reload());
    await waitFor(() => expect(engine.lists()).toBe(lists + 1));
    await waitFor(() => expect(overlay!.byPage.get(0)).toHaveLength(2));
    expect(screen.getByRole('img', { name: 'Highlighted text' })).toBe(drawn);
  });
});
