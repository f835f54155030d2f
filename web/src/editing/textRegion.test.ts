import { describe, expect, it } from 'vitest';
import {
  applyButtonLabel,
  boxOnScreen,
  FONT_CHOICES,
  NAMED_FONT_CHOICES,
  queueRowText,
  readable,
  regionEditName,
  screenFont,
  selectionBox,
  zoomBy,
  zoomLabel,
  type QueuedEdit,
} from './textRegion';

describe('selectionBox', () => {
  const pageHeight = 792;
  it('gives the same page box for one region at any zoom', () => {
    // The region 100..300 x 50..80 points from the top-left, drawn at 1x and at 2x.
    const at100 = selectionBox({ x: 100, y: 50, width: 200, height: 30 }, 1, pageHeight);
    const at200 = selectionBox({ x: 200, y: 100, width: 400, height: 60 }, 2, pageHeight);
    expect(at200).toEqual(at100);
    expect(at100).toEqual({ pdfX: 100, pdfY: 712, pdfWidth: 200, pdfHeight: 30 });
  });
  it('round-trips through the screen at another scale', () => {
    const box = selectionBox({ x: 30, y: 45, width: 90, height: 15 }, 1.5, pageHeight);
    expect(boxOnScreen(box, 0.75, pageHeight)).toEqual({ x: 15, y: 22.5, width: 45, height: 7.5 });
  });
});

describe('view rules', () => {
  it.each([
    [1, 0.25, 1.25],
    [2.9, 0.25, 3],
    [0.6, -0.25, 0.5],
    [0.75, -0.25, 0.5],
  ])('zoom %s by %s is %s', (zoom, step, expected) => expect(zoomBy(zoom, step)).toBe(expected));

  it('labels zoom, the apply button and the result name', () => {
    expect(zoomLabel(1.25)).toBe('125%');
    expect(applyButtonLabel(1)).toBe('Download PDF with 1 Edit');
    expect(applyButtonLabel(3)).toBe('Download PDF with 3 Edits');
    expect(regionEditName('Report.PDF')).toBe('Report_edited.pdf');
  });

  it('reads only selections larger than 10 pixels both ways', () => {
    expect(readable({ x: 0, y: 0, width: 11, height: 11 })).toBe(true);
    expect(readable({ x: 0, y: 0, width: 10, height: 40 })).toBe(false);
  });

  it('shortens queue rows to 30 characters each side', () => {
    const edit = { originalText: 'a'.repeat(31), editedText: 'short' } as QueuedEdit;
    expect(queueRowText(edit)).toBe(`\u201c${'a'.repeat(30)}…\u201d \u2192 \u201cshort\u201d`);
  });

  it('lists three standard fonts and 45 named ones with their screen stacks', () => {
    expect(FONT_CHOICES.slice(0, 3).map((f) => f.label)).toEqual(['Helvetica (Standard)', 'Times Roman (Standard)', 'Courier (Standard)']);
    expect(NAMED_FONT_CHOICES).toHaveLength(45);
    expect(NAMED_FONT_CHOICES.find((f) => f.value === 'Fira Code')?.label).toBe('Fira Code (monospace)');
    expect(screenFont('Helvetica')).toBe('Helvetica, Arial, sans-serif');
    expect(screenFont('Lora')).toBe('"Lora", serif');
    expect(screenFont('Anton')).toBe('"Anton", sans-serif');
  });
});
