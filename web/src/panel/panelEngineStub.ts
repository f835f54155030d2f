import { vi } from 'vitest';

export interface PanelCall {
  command: string;
  args: Record<string, unknown>;
}

export type PanelHandler = (args: Record<string, unknown>) => unknown;

/**
 * The engine's panel commands, answered through `fetch` (the view's only way to the engine) by
 * `handlers`: a handler's value (or promise) is the result; a thrown error becomes the engine's
 * user-facing failure. Commands without a handler are refused as the engine refuses them.
 */
export function stubPanelEngine(handlers: Record<string, PanelHandler>) {
  const calls: PanelCall[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(String(url).replace(/^\/ipc\//, ''));
      const args = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) return new Response(JSON.stringify({ error: `Command not permitted: ${command}` }), { status: 403 });
      try {
        return new Response(JSON.stringify((await handler(args)) ?? null));
      } catch (error) {
        return new Response(JSON.stringify({ error: (error as Error).message }), { status: 422 });
      }
    }),
  );
  return {
    calls,
    /** The arguments of each call of `command`, in order. */
    argsOf: (command: string) => calls.filter((call) => call.command === command).map((call) => call.args),
    commands: () => calls.map((call) => call.command),
  };
}

/** Runs the fake clock, if any, then lets the engine's answers arrive and React settle. */
export { advance } from '../viewing/searchEngineStub';
