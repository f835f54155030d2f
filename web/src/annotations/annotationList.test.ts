import { describe, expect, it } from 'vitest';
import type { AnnotationType } from './api';
import { countAnnotations, filterAnnotations, filterOptionLabel, footerText, sortAnnotations, type AnnotationFilter } from './annotationList';
import { exportFailureMessage, exportRequest, notesOptionEnabled } from './exportOptions';

interface Mark {
  id: number;
  page: number;
  type: AnnotationType;
  text?: string;
}

const mark = (id: number, page: number, type: AnnotationType, text?: string): Mark => ({ id, page, type, ...(text !== undefined ? { text } : {}) });
const ids = (list: readonly Mark[]) => list.map((m) => m.id);

describe('annotation list order and counts', () => {
  it('sorts by page, text highlights first within a page, the rest in creation order', () => {
    const list = [
      mark(1, 3, 'note', 'a'),
      mark(2, 1, 'underline'),
      mark(3, 3, 'area-highlight'),
      mark(4, 3, 'highlight'),
      mark(5, 1, 'note', 'b'),
      mark(6, 1, 'highlight'),
      mark(7, 2, 'strikethrough'),
      mark(8, 3, 'highlight'),
    ];
    expect(ids(sortAnnotations(list))).toEqual([6, 2, 5, 7, 4, 8, 1, 3]);
    // The input is left as the store returned it.
    expect(ids(list)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it('counts area highlights as highlights and underlines and strike-throughs only in the total', () => {
    const list = [mark(1, 1, 'highlight'), mark(2, 1, 'area-highlight'), mark(3, 1, 'note', 'x'), mark(4, 2, 'underline'), mark(5, 2, 'strikethrough')];
    const counts = countAnnotations(list);
    expect(counts).toEqual({ total: 5, highlights: 2, notes: 1 });
    expect((['all', 'highlight', 'note'] as const).map((f) => filterOptionLabel(f, counts))).toEqual(['All (5)', 'Highlights (2)', 'Notes (1)']);
    expect(footerText(3, 5)).toBe('Showing 3 of 5 annotations');
  });
});

describe('annotation list filter and search', () => {
  const list = [
    mark(1, 1, 'highlight'),
    mark(2, 2, 'highlight'),
    mark(3, 10, 'area-highlight'),
    mark(4, 19, 'underline'),
    mark(5, 21, 'strikethrough'),
    mark(6, 2, 'note', 'Clause 1 needs review'),
    mark(7, 1, 'note', 'Ask Legal'),
    mark(8, 11, 'note'),
    mark(9, 33, 'highlight'),
  ];

  it.each<[AnnotationFilter, string, number[]]>([
    // Non-notes by page number; notes with text only by their text.
    ['all', '1', [1, 3, 4, 5, 6, 8]],
    ['highlight', '1', [1, 3]],
    ['note', '1', [6, 8]],
    ['all', 'LEGAL', [7]],
    ['all', 'review', [6]],
    ['all', '', [1, 2, 3, 4, 5, 6, 7, 8, 9]],
    ['highlight', '', [1, 2, 3, 9]],
    ['note', '', [6, 7, 8]],
    ['all', '4', []],
  ])('filter %s, search %j', (filter, query, expected) => {
    expect(ids(filterAnnotations(list, filter, query))).toEqual(expected);
  });
});

describe('export options', () => {
  const document = { fileHash: 'abc', fileName: 'Contract.pdf' };
  const now = new Date(2026, 11, 15, 14, 5, 9);

  it('asks for notes only while highlights are included', () => {
    const all = { includeHighlights: true, includeNotes: true, includeSummary: false };
    const noHighlights = { ...all, includeHighlights: false };
    expect(notesOptionEnabled(all)).toBe(true);
    expect(notesOptionEnabled(noHighlights)).toBe(false);
    expect(exportRequest(document, 'json', all, now)).toMatchObject({ includeHighlights: true, includeNotes: true, includeSummary: false });
    expect(exportRequest(document, 'json', noHighlights, now)).toMatchObject({ includeHighlights: false, includeNotes: false });
  });

  it('writes the export moment as the given locale does', () => {
    const options = { includeHighlights: true, includeNotes: true, includeSummary: true };
    expect(exportRequest(document, 'markdown', options, now, 'de-DE')).toEqual({
      fileHash: 'abc',
      fileName: 'Contract.pdf',
      format: 'markdown',
      includeHighlights: true,
      includeNotes: true,
      includeSummary: true,
      exportedDate: '15.12.2026',
      exportedTime: '14:05:09',
    });
  });

  it.each([
    [new Error('Markdown export failed: disk full'), 'Markdown export failed: disk full'],
    [new Error(''), 'Export failed. Please try again.'],
    ['boom', 'Export failed. Please try again.'],
  ])('reports %j as %j', (error, message) => {
    expect(exportFailureMessage(error)).toBe(message);
  });
});
