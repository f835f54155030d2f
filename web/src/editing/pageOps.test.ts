import { describe, expect, it } from 'vitest';
import {
  addedFileId,
  baseName,
  chunkRanges,
  clampCount,
  clampPage,
  compressedText,
  formatSize,
  insertIndex,
  mergeBlocker,
  mergedName,
  mergeInputs,
  mergeReadiness,
  moveEntry,
  orderChanged,
  orderInfoLine,
  pageActionFailure,
  pageActionFileName,
  rotateResult,
  splitPlan,
  splitPreview,
  swapWithNeighbour,
  type SplitFields,
} from './pageOps';

const range = (start: string, end: string): SplitFields => ({ mode: 'range', start, end, chunkSize: '10' });
const chunks = (chunkSize: string): SplitFields => ({ mode: 'chunks', start: '1', end: '1', chunkSize });
const individual: SplitFields = { mode: 'individual', start: '1', end: '1', chunkSize: '10' };

describe('result names', () => {
  it.each([
    ['report.pdf', 'report'],
    ['REPORT.PDF', 'REPORT'],
    ['scan.Pdf', 'scan'],
    ['notes.pdf.pdf', 'notes.pdf'],
    ['archive.pdf.zip', 'archive.pdf.zip'],
    ['no-extension', 'no-extension'],
  ])('%s has the base %s', (name, base) => {
    expect(baseName(name)).toBe(base);
  });

  it('names a merge after the working file, or "merged" without one', () => {
    expect(mergedName('Contract.PDF')).toBe('Contract_merged.pdf');
    expect(mergedName(null)).toBe('merged_merged.pdf');
  });

  it.each([
    ['rotate', 'Doc.PDF', 3, 'Doc_rotated.pdf'],
    ['extract', 'Doc.pdf', 7, 'Doc_page7.pdf'],
    ['delete', 'Doc.pdf', 2, 'Doc_modified.pdf'],
  ] as const)('the page action %s names its download', (action, name, page, expected) => {
    expect(pageActionFileName(name, action, page)).toBe(expected);
  });

  it('reports a failed page action with its word and the message', () => {
    expect(pageActionFailure('extract', new Error('Invalid page number: 9'))).toBe('Failed to extract page: Invalid page number: 9');
    expect(pageActionFailure('delete', 'not an error')).toBe('Failed to delete page: Unknown error');
  });

  it('names a rotation by its scope', () => {
    expect(rotateResult('a.pdf', 180, 'selected', 4)).toEqual({ name: 'a_page4_rotated.pdf', success: 'Rotated page 4 by 180 degrees' });
    expect(rotateResult('a.pdf', 270, 'all', 4)).toEqual({ name: 'a_all_rotated.pdf', success: 'Rotated all pages by 270 degrees' });
  });

  it('gives each added file its own identifier', () => {
    const sequence = [0.5, 0.01, 0.99];
    let i = 0;
    const id = addedFileId('a.pdf', 1700000000000, () => sequence[i++ % sequence.length] as number);
    expect(id).toMatch(/^a\.pdf-1700000000000-[0-9a-z]{9}$/);
    expect(addedFileId('a.pdf')).not.toBe(addedFileId('a.pdf'));
  });
});

describe('split preview', () => {
  it.each([
    [range('1', '10'), 10, true, 'Will create 1 PDF with 10 pages'],
    [range('4', '4'), 10, true, 'Will create 1 PDF with 1 page'],
    [range('', '3'), 10, false, 'Please enter valid page numbers'],
    [range('2.5', '3'), 10, false, 'Please enter valid page numbers'],
    [range('2', '3x'), 10, false, 'Please enter valid page numbers'],
    [range('0', '3'), 10, false, 'Start page must be between 1 and 10'],
    [range('11', '11'), 10, false, 'Start page must be between 1 and 10'],
    [range('-1', '3'), 10, false, 'Start page must be between 1 and 10'],
    [range('1', '12'), 10, false, 'End page must be between 1 and 10'],
    [range('5', '3'), 10, false, 'Start page must be less than or equal to end page'],
    [chunks('10'), 25, true, 'Will create 3 PDF files'],
    [chunks('25'), 25, true, 'Will create 1 PDF file'],
    [chunks('0'), 25, false, 'Please enter a valid number of pages per chunk'],
    [chunks('abc'), 25, false, 'Please enter a valid number of pages per chunk'],
    [chunks('26'), 25, false, 'Chunk size cannot exceed 25 pages'],
    [individual, 1, true, 'Will create 1 PDF file'],
    [individual, 12, true, 'Will create 12 PDF files'],
  ])('%o on %i pages → valid %s: %s', (fields, pages, valid, line) => {
    const preview = splitPreview(fields, pages);
    expect(preview).toMatchObject({ valid, line });
    if (!valid) expect(splitPlan(fields, pages, 'doc.pdf')).toBeNull();
  });

  it('warns about very many single files from 51 pages on', () => {
    expect(splitPreview(individual, 50).warning).toBeNull();
    expect(splitPreview(individual, 51).warning).toBe(
      'This will create 51 separate files. Consider using "Split into chunks" for large documents.',
    );
  });
});

describe('split plan', () => {
  it('cuts chunks with a short last part and names the entries by part and pages', () => {
    expect(chunkRanges(25, 10)).toEqual([
      { start: 1, end: 10 },
      { start: 11, end: 20 },
      { start: 21, end: 25 },
    ]);
    expect(splitPlan(chunks('10'), 25, 'Book.PDF')).toEqual({
      kind: 'chunks',
      ranges: chunkRanges(25, 10),
      names: ['Book_part1_pages_1-10.pdf', 'Book_part2_pages_11-20.pdf', 'Book_part3_pages_21-25.pdf'],
      zipName: 'Book_split.zip',
    });
  });

  it('extracts a range as one file', () => {
    expect(splitPlan(range(' 3', '5 '), 9, 'a.pdf')).toEqual({ kind: 'range', pages: [3, 4, 5], name: 'a_pages_3-5.pdf' });
  });

  it('names one entry per page for single pages', () => {
    expect(splitPlan(individual, 3, 'a.pdf')).toEqual({
      kind: 'individual',
      names: ['a_page_1.pdf', 'a_page_2.pdf', 'a_page_3.pdf'],
      zipName: 'a_pages.zip',
    });
  });
});

describe('merge', () => {
  it.each([
    // working file, include, added → enabled, hint
    [true, true, 0, false, 'Add at least 1 PDF to merge with the current document'],
    [true, true, 1, true, null],
    [true, false, 1, false, 'Add at least 2 PDFs to merge, or include the current document'],
    [true, false, 2, true, null],
    [false, true, 0, false, 'Add at least 2 PDFs to merge'],
    [false, false, 1, false, 'Add at least 2 PDFs to merge'],
    [false, true, 2, true, null],
  ])('working %s, include %s, %i added → enabled %s, hint %s', (hasWorkingFile, include, addedCount, enabled, hint) => {
    expect(mergeReadiness({ hasWorkingFile, include, addedCount })).toEqual({ enabled, hint });
  });

  it.each([
    [false, false, 0, 'No files to merge'],
    [false, true, 0, 'No files to merge'],
    [true, false, 0, 'No files to merge. Either include the current document or add files.'],
    [false, true, 2, 'No current document loaded'],
    [true, true, 1, null],
    [true, false, 2, null],
  ])('checks in order: working %s, include %s, %i added → %s', (hasWorkingFile, include, addedCount, blocker) => {
    expect(mergeBlocker({ hasWorkingFile, include, addedCount })).toBe(blocker);
  });

  it('puts the working file first or last, or leaves it out', () => {
    expect(mergeInputs('current-first', 'W', ['a', 'b'])).toEqual(['W', 'a', 'b']);
    expect(mergeInputs('added-first', 'W', ['a', 'b'])).toEqual(['a', 'b', 'W']);
    expect(mergeInputs('added-first', null, ['a', 'b'])).toEqual(['a', 'b']);
  });
});

describe('list moves', () => {
  it('swaps with a neighbour and ignores moves past either end', () => {
    expect(swapWithNeighbour(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c']);
    expect(swapWithNeighbour(['a', 'b', 'c'], 1, 1)).toEqual(['a', 'c', 'b']);
    expect(swapWithNeighbour(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(swapWithNeighbour(['a', 'b', 'c'], 2, 1)).toEqual(['a', 'b', 'c']);
  });

  it('takes a dragged entry out and puts it in at the target', () => {
    expect(moveEntry(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd']);
    expect(moveEntry(['a', 'b', 'c', 'd'], 3, 0)).toEqual(['d', 'a', 'b', 'c']);
    expect(moveEntry(['a', 'b'], 0, 5)).toEqual(['a', 'b']);
  });

  it('reports a reorder as changed and lists the new order by former page numbers', () => {
    const initial = [1, 2, 3].map((page) => ({ index: page - 1, page }));
    expect(orderChanged(initial)).toBe(false);
    const moved = moveEntry(initial, 2, 0);
    expect(orderChanged(moved)).toBe(true);
    expect(orderInfoLine(moved)).toBe('New page order: 3 → 1 → 2');
    // Moving back restores the unchanged state.
    expect(orderChanged(moveEntry(moved, 0, 2))).toBe(false);
  });
});

describe('page tools', () => {
  it.each([
    ['3', 3],
    ['', 1],
    ['abc', 1],
    ['0', 1],
    ['-4', 1],
    ['11', 10],
    ['2.9', 2],
    [7, 7],
    [Number.NaN, 1],
  ])('count field %o becomes %i', (value, count) => {
    expect(clampCount(value)).toBe(count);
  });

  it.each([
    ['5', 10, 5],
    ['15', 10, 10],
    ['0', 10, 1],
    ['x', 10, 1],
    [3, 0, 1],
  ])('page field %o of %i pages becomes %i', (value, pages, page) => {
    expect(clampPage(value, pages)).toBe(page);
  });

  it('inserts before a page at its index and after it at the next', () => {
    expect(insertIndex(1, 'before')).toBe(0);
    expect(insertIndex(1, 'after')).toBe(1);
    expect(insertIndex(12, 'after')).toBe(12);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
  ])('writes %i bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('reports the compression, negative when the file grew', () => {
    expect(compressedText(2048, 1024)).toBe('Compressed: 2.0 KB → 1.0 KB (50.0% reduction)');
    expect(compressedText(1000, 1100)).toBe('Compressed: 1000 B → 1.1 KB (-10.0% reduction)');
    expect(compressedText(0, 0)).toBe('Compressed: 0 B → 0 B (0.0% reduction)');
  });
});
