import { describe, expect, it } from 'vitest';
import { lastUsedTool, rememberTool, sourceChange, TOOLS, type SourceDocument } from './hubState';

const opened: SourceDocument = { docId: 'd1', fileHash: 'h1', pageCount: 3 };

describe('edit hub', () => {
  it('lists the fourteen tools in order', () => {
    expect(TOOLS.map((tool) => tool.id)).toEqual([
      'watermark',
      'merge',
      'split',
      'reorder',
      'text',
      'text-inline',
      'redact',
      'pii-redact',
      'images',
      'signature',
      'digital-signature',
      'annotations',
      'tools',
      'reduce-size',
    ]);
  });

  it('reopens on the tool used last', () => {
    expect(lastUsedTool()).toBe('watermark');
    rememberTool('reorder');
    expect(lastUsedTool()).toBe('reorder');
  });

  it.each([
    // change of the workspace's document, working copy hash, modified → answer
    ['nothing changed', opened, 'h1', false, 'none'],
    ['another document, unedited', { docId: 'd2', fileHash: 'h2', pageCount: 5 }, 'h1', false, 'adopt'],
    ['another document, edited', { docId: 'd2', fileHash: 'h2', pageCount: 5 }, 'h9', true, 'warn'],
    ['same file reopened, unedited', { docId: 'd2', fileHash: 'h1', pageCount: 3 }, 'h1', false, 'ignore'],
    ['page count changed, edited', { docId: 'd1', fileHash: 'h1', pageCount: 4 }, 'h9', true, 'warn'],
    // The hub's own live update comes back as a change: no warning for it.
    ['own live update', { docId: 'd3', fileHash: 'h9', pageCount: 6 }, 'h9', true, 'ignore'],
    ['document closed, edited', { docId: null, fileHash: '', pageCount: 0 }, 'h9', true, 'warn'],
    ['change while the working copy is still being read', { docId: 'd2', fileHash: 'h2', pageCount: 5 }, null, false, 'adopt'],
  ] as const)('%s → %s', (_, next, workingHash, modified, answer) => {
    expect(sourceChange(opened, next, workingHash, modified)).toBe(answer);
  });
});
