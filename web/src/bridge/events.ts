import { hasEngine, isDesktop } from './environment';

export type EventCallback = (payload: unknown) => void;
export type Unlisten = () => void;

/**
 * Carries engine events into the page. `watch` is called for every listen and resolves once
 * events of that name will reach the page.
 */
export interface EventTransport {
  watch(name: string): Promise<void>;
}

const listeners = new Map<string, Set<EventCallback>>();

function deliver(name: string, payload: unknown): void {
  const callbacks = listeners.get(name);
  if (!callbacks) return;
  for (const callback of [...callbacks]) {
    try {
      callback(payload);
    } catch (error) {
      console.error(`[bridge] listener for "${name}" failed:`, error);
    }
  }
}

/** Desktop: the host evaluates `window.__kelvraDispatch(name, payload)` in the page. */
const desktopTransport: EventTransport = {
  watch: () => Promise.resolve(),
};

const STREAM_OPEN_TIMEOUT_MS = 10000;

/**
 * Browser mode: one shared EventSource on /events, `event: <name>` frames with JSON data.
 * A listen resolves only once the stream is open, so that an event the engine sends right after
 * (such as a path held back until `frontend_ready`) is not lost.
 */
class ServerSentEventsTransport implements EventTransport {
  private source: EventSource | null = null;
  private opened: Promise<void> | null = null;
  private readonly watched = new Set<string>();

  watch(name: string): Promise<void> {
    const opened = this.open();
    if (!this.watched.has(name)) {
      this.watched.add(name);
      this.source?.addEventListener(name, (event) => {
        const data = (event as MessageEvent<string>).data;
        let payload: unknown = data;
        try {
          payload = JSON.parse(data);
        } catch {
          // Keep the raw text when the frame is not JSON.
        }
        deliver(name, payload);
      });
    }
    return opened;
  }

  private open(): Promise<void> {
    if (this.opened) return this.opened;
    const source = new EventSource('/events');
    this.source = source;
    this.opened = new Promise<void>((resolve, reject) => {
      if (source.readyState === EventSource.OPEN) return resolve();
      const timer = setTimeout(() => fail(new Error('The event stream did not open')), STREAM_OPEN_TIMEOUT_MS);
      const done = () => {
        clearTimeout(timer);
        source.removeEventListener('open', onOpen);
        source.removeEventListener('error', onError);
      };
      const onOpen = () => {
        done();
        resolve();
      };
      const fail = (error: Error) => {
        done();
        reject(error);
      };
      // The browser reconnects on its own; only a closed stream is final.
      const onError = () => {
        if (source.readyState === EventSource.CLOSED) fail(new Error('The event stream was refused'));
      };
      source.addEventListener('open', onOpen);
      source.addEventListener('error', onError);
    });
    // A failed stream is retried by the next listen.
    this.opened.catch(() => {
      if (this.source === source) {
        source.close();
        this.source = null;
        this.opened = null;
        this.watched.clear();
      }
    });
    return this.opened;
  }
}

let sseTransport: ServerSentEventsTransport | null = null;

function currentTransport(): EventTransport | null {
  if (isDesktop()) return desktopTransport;
  if (hasEngine()) return (sseTransport ??= new ServerSentEventsTransport());
  return null;
}

if (typeof window !== 'undefined') {
  window.__kelvraDispatch = deliver;
}

/** Subscribes to an engine (or page) event; resolves with the operation that removes the listener. */
export async function listen(name: string, callback: EventCallback): Promise<Unlisten> {
  await currentTransport()?.watch(name);
  let callbacks = listeners.get(name);
  if (!callbacks) {
    callbacks = new Set();
    listeners.set(name, callbacks);
  }
  const entry: EventCallback = (payload) => callback(payload);
  callbacks.add(entry);
  return () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(name);
  };
}

/** Delivers an event to this page's listeners. */
export function emit(name: string, payload?: unknown): void {
  deliver(name, payload);
}
