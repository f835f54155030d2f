import { vi } from 'vitest';
import type { Annotation, StoredAnnotation } from './api';

export interface EngineCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * The engine's annotation commands over an in-memory table, answered through `fetch` (the
 * view's only way to the engine). List answers can be held back; so can save answers.
 */
export function stubAnnotationEngine(initial: StoredAnnotation[]) {
  let rows = [...initial];
  let nextId = Math.max(0, ...initial.map((row) => row.id)) + 1;
  const calls: EngineCall[] = [];
  const held: Array<() => void> = [];
  const heldSaves: Array<() => void> = [];
  const engine = {
    calls,
    held,
    heldSaves,
    hold: false,
    holdSaves: false,
    lists: () => calls.filter((c) => c.command === 'annotations.list').length,
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = String(url).replace(/^\/ipc\//, '');
      const args = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ command, args });
      if (command === 'annotations.list') {
        if (engine.hold) await new Promise<void>((resolve) => held.push(resolve));
        return new Response(JSON.stringify(rows.filter((row) => row.fileHash === args.fileHash)));
      }
      if (command === 'annotations.save') {
        if (engine.holdSaves) await new Promise<void>((resolve) => heldSaves.push(resolve));
        const row = { ...(args.annotation as Annotation), id: nextId++ };
        rows = [...rows, row];
        return new Response(JSON.stringify({ id: row.id }));
      }
      if (command === 'annotations.delete') {
        rows = rows.filter((row) => row.id !== args.id);
        return new Response('null');
      }
      return new Response(JSON.stringify({ error: `Command not permitted: ${command}` }), { status: 403 });
    }),
  );
  return engine;
}
