import { describe, expect, it } from 'vitest';
import { validateNoteText } from './noteText';
import { localItemId, overlayItemFromStored, overlayLook } from './overlay';

const rect = { x: 1, y: 2, w: 3, h: 4 };

describe('overlay items', () => {
  it('draws a stored mark without colour in yellow, while a note keeps the note colours', () => {
    const highlight = overlayItemFromStored({ id: 7, fileHash: 'h', page: 3, type: 'highlight', rect });
    expect(highlight).toMatchObject({ id: 'db-7', dbId: 7, pageIndex: 2, left: 1, top: 2, width: 3, height: 4, color: '#FFEB3B' });
    expect(overlayLook(highlight)).toMatchObject({ background: '#FFEB3B4D', border: '1px solid #FFEB3B33', label: 'Highlighted text' });

    const note = overlayItemFromStored({ id: 8, fileHash: 'h', page: 1, type: 'note', rect, text: 'Check the fee' });
    expect(note.color).toBeUndefined();
    expect(overlayLook(note)).toMatchObject({ background: 'rgba(255, 200, 0, 0.4)', border: '2px solid orange', label: 'Note: Check the fee' });
  });

  it.each([
    ['area-highlight', '#2196F3', { background: '#2196F34D', borderRadius: 4, label: 'Area highlight' }],
    ['underline', undefined, { background: 'transparent', borderBottom: '2px solid #f44336', label: 'Underlined text' }],
    ['strikethrough', '#4CAF50', { strike: '#4CAF50', label: 'Strikethrough text' }],
    ['note', undefined, { label: 'Click to view' }],
  ] as const)('draws %s as the table says', (type, color, look) => {
    expect(overlayLook({ type, color })).toMatchObject(look);
  });

  it('names marks being saved after their kind and creation time', () => {
    expect(localItemId('area-highlight', 1234)).toBe('area-1234');
    expect(localItemId('strikethrough', 5)).toBe('strikethrough-5');
  });
});

describe('note text', () => {
  it.each([
    ['<b>bold</b>', { isValid: true, sanitized: 'bold' }],
    ['  Call the client on Monday  ', { isValid: true, sanitized: 'Call the client on Monday' }],
    ['see onclick handler', { isValid: false, error: 'Note contains potentially dangerous content' }],
    ['javascript:void(0)', { isValid: false, error: 'Note contains potentially dangerous content' }],
    ['<iframe src=x>', { isValid: false, error: 'Note contains potentially dangerous content' }],
    ['x'.repeat(10001), { isValid: false, error: 'Note must not exceed 10000 characters' }],
    [` ${'x'.repeat(10000)} `, { isValid: true, sanitized: 'x'.repeat(10000) }],
  ])('%j', (text, expected) => {
    expect(validateNoteText(text)).toEqual(expected);
  });
});
