import { describe, expect, it } from 'vitest';
import { PRESETS, presetChoiceLabel, reduceButtonLabel, reducedCaption, reducedName, sizeChangeText } from './sizeReduction';

describe('size reduction texts', () => {
  it('labels each preset with its key, capitalised', () => {
    expect(PRESETS.map(presetChoiceLabel)).toEqual([
      'High — High quality (200 DPI, 90%)',
      'Medium — Medium (150 DPI, 75%)',
      'Low — Low / smallest (100 DPI, 60%)',
    ]);
  });

  it('counts pages on the button, and the page being worked on while running', () => {
    expect(reduceButtonLabel(1, null)).toBe('Reduce 1 page');
    expect(reduceButtonLabel(12, null)).toBe('Reduce 12 pages');
    expect(reduceButtonLabel(12, { done: 0, total: 12 })).toBe('Reducing… page 1 of 12');
    expect(reduceButtonLabel(12, { done: 12, total: 12 })).toBe('Reducing… page 12 of 12');
  });

  it('reports a smaller file, and a larger one as already compact', () => {
    const cases: [number, number, { sizes: string; change: string }][] = [
      [2 * 1024 * 1024, 512 * 1024, { sizes: '2.0 MB → 512.0 KB', change: ' — 75% smaller' }],
      [1000, 1300, { sizes: '1000 B → 1.3 KB', change: ' — 30% larger (source was already compact)' }],
      [1000, 1000, { sizes: '1000 B → 1000 B', change: ' — 0% larger (source was already compact)' }],
    ];
    for (const [before, after, want] of cases) expect(sizeChangeText(before, after)).toEqual(want);
  });

  it('names the download and captions the result', () => {
    expect(reducedName('Scan.Pdf')).toBe('Scan_reduced.pdf');
    expect(reducedName('')).toBe('document_reduced.pdf');
    expect(reducedName(null)).toBe('document_reduced.pdf');
    expect(reducedCaption(1)).toBe('1 page reduced. File downloaded as ');
    expect(reducedCaption(3)).toBe('3 pages reduced. File downloaded as ');
  });
});
