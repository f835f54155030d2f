import { describe, expect, it } from 'vitest';
import {
  commitEdit,
  convertedNote,
  inlineEditName,
  nonAsciiWarning,
  pendingKey,
  resultLine,
  resultsHeading,
  resultsSeverity,
  revertEdit,
  runScreenFont,
  saveButtonLabel,
  type EditResult,
  type TextItem,
} from './inlineText';

const item: TextItem = { index: 4, str: 'Total', x: 0, y: 0, width: 10, height: 10, fontSize: 10, fontName: 'Helvetica' };

describe('pending edits', () => {
  it('stores changed text and drops an edit typed back to the original', () => {
    const one = commitEdit({}, 2, item, 'Sum');
    expect(one).toEqual({ '2:4': { page: 2, originalText: 'Total', newText: 'Sum' } });
    expect(commitEdit(one, 2, item, 'Total')).toEqual({});
    expect(revertEdit(one, 2, 4)).toEqual({});
    expect(pendingKey(2, 4)).toBe('2:4');
  });
});

describe('results box', () => {
  const applied: EditResult = { page: 1, originalText: 'Its', newText: 'It\u2019s café', status: 'applied', appliedText: "It's café", untranslatableChars: ['é'] };
  const skipped: EditResult = { page: 1, originalText: 'Twice', newText: 'Once', status: 'ambiguous', message: 'why' };

  it.each([
    [[applied], 'success', '1 of 1 edit applied'],
    [[applied, skipped], 'warning', '1 of 2 edits applied'],
    [[skipped], 'error', '0 of 1 edit applied'],
  ] as const)('%#: severity and heading', (results, severity, heading) => {
    expect(resultsSeverity(results)).toBe(severity);
    expect(resultsHeading(results)).toBe(heading);
  });

  it('writes the lines, the conversion note and the non-ASCII warning', () => {
    expect(resultLine(applied)).toBe('✓ "Its" → "It\'s café"');
    expect(resultLine(skipped)).toBe('✗ "Twice" → "Once" — why');
    expect(convertedNote(applied)).toBe(
      '↳ Auto-converted smart quotes / dashes / etc. to ASCII so they render in the page\'s original font. You typed: "It\u2019s café"',
    );
    expect(convertedNote({ ...applied, newText: "It's café" })).toBeNull();
    expect(nonAsciiWarning(applied)).toBe(
      '⚠ Non-ASCII characters left after normalization ("é" U+00E9) — these may not render if the original font subset doesn\'t include them. Font-subset embedding lands in a later phase.',
    );
    expect(nonAsciiWarning({ ...applied, untranslatableChars: ['😀', '\t'] })).toContain('("😀" U+1F600, "\t" U+0009)');
    expect(nonAsciiWarning(skipped)).toBeNull();
  });

  it('names and labels', () => {
    expect(inlineEditName('a.pdf')).toBe('a_inline-edited.pdf');
    expect(saveButtonLabel(1)).toBe('Save 1 edit to PDF');
    expect(saveButtonLabel(2)).toBe('Save 2 edits to PDF');
  });

  it.each([
    ['ABCDEF+TimesNewRoman', 'serif'],
    ['NotoSerif-Bold', 'serif'],
    ['CourierNew', 'monospace'],
    ['DejaVuSansMono', 'monospace'],
    ['Arial', 'sans-serif'],
  ])('screen font of %s ends in %s', (name, generic) => expect(runScreenFont(name).endsWith(generic)).toBe(true));
});
