import { describe, expect, it } from 'vitest';
import { defaultSettings, pageField, previewStyle, watermarkArgs, watermarkBlocker, watermarkedName } from './watermarkOptions';

describe('watermark options', () => {
  it('turns anything but a positive whole number in From and To into 1', () => {
    const cases: [string, number][] = [
      ['5', 5],
      [' 12 ', 12],
      ['0', 1],
      ['-3', 1],
      ['2.5', 1],
      ['', 1],
      ['4a', 1],
    ];
    for (const [text, value] of cases) expect(pageField(text), text).toBe(value);
  });

  it('refuses to apply without a file or with blank text, and shows WATERMARK for blank text', () => {
    expect(watermarkBlocker(false, 'x')).toBe('No PDF file loaded');
    expect(watermarkBlocker(true, '   ')).toBe('Please enter watermark text');
    expect(watermarkBlocker(true, 'DRAFT')).toBeNull();
    expect(previewStyle({ text: '  ', fontSize: 50, position: 'center' }).text).toBe('WATERMARK');
  });

  it('sends the palette colour, opacity as a fraction and the scope for the engine to resolve', () => {
    const settings = { ...defaultSettings(10), color: 'Purple', opacity: 45, scope: 'range' as const, from: 5, to: 3 };
    expect(watermarkArgs(settings, 2)).toEqual({
      options: { text: 'CONFIDENTIAL', fontSize: 50, color: { r: 0.4, g: 0.49, b: 0.92 }, opacity: 0.45, position: 'diagonal' },
      scope: { kind: 'range', currentPage: 2, from: 5, to: 3 },
    });
  });

  it('starts from the documented defaults', () => {
    expect(defaultSettings(7)).toEqual({
      text: 'CONFIDENTIAL',
      fontSize: 50,
      color: 'Gray',
      opacity: 30,
      position: 'diagonal',
      scope: 'all',
      from: 1,
      to: 7,
    });
  });

  it('sizes and places the preview text', () => {
    const cases = [
      { fontSize: 20, position: 'center' as const, want: { fontSize: 8, rotation: 0, place: 'middle' } },
      { fontSize: 120, position: 'diagonal' as const, want: { fontSize: 24, rotation: 45, place: 'middle' } },
      { fontSize: 50, position: 'header' as const, want: { fontSize: 10, rotation: 0, place: 'top' } },
      { fontSize: 50, position: 'footer' as const, want: { fontSize: 10, rotation: 0, place: 'bottom' } },
    ];
    for (const { fontSize, position, want } of cases) expect(previewStyle({ text: 'A', fontSize, position })).toMatchObject(want);
  });

  it('names the result after the working file without its .pdf ending', () => {
    expect(watermarkedName('Report.PDF')).toBe('Report_watermarked.pdf');
    expect(watermarkedName('notes.pdf.pdf')).toBe('notes.pdf_watermarked.pdf');
  });
});
