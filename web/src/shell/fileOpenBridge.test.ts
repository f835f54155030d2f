import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { startFileOpenBridge } from './fileOpenBridge';

/** The engine's side of /ipc: records commands; `onCommand` may act like the host when one arrives. */
function stubEngine(onCommand: (command: string) => Response | void = () => {}) {
  const commands: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const command = decodeURIComponent(String(url).replace(/^\/ipc\//, ''));
      commands.push(command);
      return onCommand(command) ?? new Response('null', { status: 200 });
    }),
  );
  return commands;
}

function hostEmits(name: string, payload: unknown) {
  window.__kelvraDispatch?.(name, payload);
}

let openPath: Mock<(path: string) => Promise<void> | void>;
let notify: Mock<(message: string) => void>;

beforeEach(() => {
  window.__KELVRA_DESKTOP__ = { version: 'test' };
  openPath = vi.fn<(path: string) => Promise<void> | void>();
  notify = vi.fn<(message: string) => void>();
});

afterEach(() => {
  delete window.__KELVRA_DESKTOP__;
  vi.restoreAllMocks();
});

describe('file-open bridge', () => {
  it('calls frontend_ready only once both listeners can receive what the host held back', async () => {
    const commands = stubEngine((command) => {
      if (command === 'frontend_ready') {
        hostEmits('open-pdf', '/home/ann/held.pdf');
        hostEmits('drag-drop', { paths: ['/home/ann/dropped.pdf'] });
      }
    });
    const stop = startFileOpenBridge({ openPath, notify });
    await vi.waitFor(() => expect(openPath).toHaveBeenCalledTimes(2));
    expect(commands).toEqual(['frontend_ready']);
    expect(openPath.mock.calls).toEqual([['/home/ann/held.pdf'], ['/home/ann/dropped.pdf']]);

    stop();
    hostEmits('open-pdf', '/home/ann/after.pdf');
    hostEmits('drag-drop', { paths: ['/home/ann/after.pdf'] });
    expect(openPath).toHaveBeenCalledTimes(2);
  });

  it('stopped before the listeners are in place: no frontend_ready and nothing left listening', async () => {
    const commands = stubEngine();
    const stop = startFileOpenBridge({ openPath, notify });
    stop();
    await new Promise((resolve) => setTimeout(resolve, 10));
    hostEmits('open-pdf', '/home/ann/late.pdf');
    expect(commands).toEqual([]);
    expect(openPath).not.toHaveBeenCalled();
  });

  it('a failed open of a host path is reported as "Failed to open: …"', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubEngine();
    openPath.mockRejectedValue(new Error('Not a PDF file'));
    const stop = startFileOpenBridge({ openPath, notify });
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    hostEmits('open-pdf', '/home/ann/x.pdf');
    await vi.waitFor(() => expect(notify).toHaveBeenCalledWith('Failed to open: Not a PDF file'));
    expect(error).toHaveBeenCalled();
    stop();
  });

  it('a failing frontend_ready is only a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubEngine(() => new Response(JSON.stringify({ error: 'Command not permitted: frontend_ready' }), { status: 403 }));
    const stop = startFileOpenBridge({ openPath, notify });
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith(
        expect.any(String),
        expect.objectContaining({ message: 'Command not permitted: frontend_ready' }),
      ),
    );
    expect(notify).not.toHaveBeenCalled();
    stop();
  });

  describe('drop filter', () => {
    it.each<[string, unknown, string | null, string | null]>([
      ['opens the only PDF among three', { paths: ['/d/notes.txt', '/d/paper.pdf', '/d/photo.jpg'] }, '/d/paper.pdf', null],
      ['opens the first of two PDFs', { paths: ['/d/a.pdf', '/d/b.pdf'] }, '/d/a.pdf', null],
      ['accepts capital .PDF', { paths: ['/d/REPORT.PDF'] }, '/d/REPORT.PDF', null],
      ['names a lone image', { paths: ['/home/ann/scan.png'] }, null, 'Only PDF files can be opened. "scan.png" is not a PDF.'],
      ['says "file" when the name is empty', { paths: ['/home/ann/folder/'] }, null, 'Only PDF files can be opened. "file" is not a PDF.'],
      ['ignores a drop without paths', {}, null, null],
      ['ignores a file merely named like ".pdf.txt"', { paths: ['/d/x.pdf.txt'] }, null, 'Only PDF files can be opened. "x.pdf.txt" is not a PDF.'],
    ])('%s', async (_, payload, opened, message) => {
      stubEngine();
      const stop = startFileOpenBridge({ openPath, notify });
      await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
      hostEmits('drag-drop', payload);
      await Promise.resolve();
      expect(openPath.mock.calls).toEqual(opened ? [[opened]] : []);
      expect(notify.mock.calls).toEqual(message ? [[message]] : []);
      stop();
    });
  });
});
