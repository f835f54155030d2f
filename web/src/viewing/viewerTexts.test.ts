import { describe, expect, it } from 'vitest';
import { annotationCountText, badgeText } from '../shell/LeftRail';
import { loadingCaption } from './LoadingOverlay';
import { loadErrorText } from './PdfLoadError';
import { keepInside, parseToolbarPosition } from './toolbarPosition';

describe('viewer texts', () => {
  it.each([
    [0, 'Opening file…'],
    [0.99, 'Opening file…'],
    [1, '1s — preparing pages'],
    [4.9, '4s — preparing pages'],
    [5, '5s — large or complex PDF, almost there'],
    [14.99, '14s — large or complex PDF, almost there'],
    [15, '15s — this one is taking a while…'],
    [95.2, '95s — this one is taking a while…'],
  ])('after %ss the loading caption reads %j', (seconds, caption) => {
    expect(loadingCaption(seconds)).toBe(caption);
  });

  it.each([
    ['Incorrect password for this document', 'This PDF is password-protected. Please enter the password to view it.'],
    ['Invalid PDF structure', 'This PDF appears to be corrupted or invalid. Try re-downloading the file.'],
    ['The file is Corrupt', 'This PDF appears to be corrupted or invalid. Try re-downloading the file.'],
    ['invalid pdf', 'Failed to load PDF: invalid pdf'],
    ['', 'Failed to load PDF: Unknown error'],
  ])('load error %j', (message, text) => {
    expect(loadErrorText(message)).toBe(text);
  });

  it.each([
    [0, 'No annotations yet', '0'],
    [1, '1 highlight & notes', '1'],
    [2, '2 highlights & notes', '2'],
    [99, '99 highlights & notes', '99'],
    [100, '100 highlights & notes', '99+'],
  ])('%i annotations: %j, badge %j', (count, text, badge) => {
    expect(annotationCountText(count)).toBe(text);
    expect(badgeText(count)).toBe(badge);
  });
});

describe('toolbar position', () => {
  it.each([
    ['{"x":120,"y":40}', { x: 120, y: 40 }],
    ['{"x":"120","y":40}', null],
    ['{"x":1}', null],
    ['[1,2]', null],
    ['null', null],
    ['not json', null],
    [null, null],
  ])('stored %j → %j', (stored, position) => {
    expect(parseToolbarPosition(stored)).toEqual(position);
  });

  it('pulls a position from a larger window back inside the viewer', () => {
    expect(keepInside({ x: 1500, y: -20 }, { width: 400, height: 48 }, { width: 1000, height: 700 })).toEqual({ x: 600, y: 0 });
  });
});
