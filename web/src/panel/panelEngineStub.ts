import { EngineError } from '../bridge';
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { emit } from '../bridge';
import { forgetModelList } from './panelEngine';
import type { ConversationTurn } from './types';

export interface PanelCall {
  command: string;
  args: Record<string, unknown>;
}

export type PanelHandler = (args: Record<string, unknown>) => unknown;

export const MODELS = [
  { id: 'zai-org-glm-5', name: 'GLM 5', description: '', privacy: 'private', deprecated: false },
  { id: 'qwen3-4b', name: 'Qwen 3 4B', description: '', privacy: 'private', deprecated: false },
  { id: 'old-model', name: 'Old', description: '', privacy: 'private', deprecated: true },
  { id: 'claude-opus-4-6', name: 'Claude Opus 4.6', description: '', privacy: 'anonymized', deprecated: false },
];

export const STATUS = {
  chunkCount: 12,
  totalTokens: 3400,
  pageSources: {},
  scannedPages: [],
  ocrPageCount: 0,
  page1HasText: true,
  summary: null,
  visionModel: 'google-gemma-4-26b-a4b-it',
};

/**
 * The engine's panel commands, answered through `fetch` (the view's only way to the engine).
 * `handlers` replace the defaults; a handler that throws fails the command with its message, as
 * the engine's refusals do.
 */
export function stubPanelEngine(handlers: Record<string, PanelHandler> = {}) {
  forgetModelList();
  const calls: PanelCall[] = [];
  const turns: ConversationTurn[] = [];
  const defaults: Record<string, PanelHandler> = {
    'models.list': () => MODELS,
    'models.initial': () => ({ model: 'zai-org-glm-5' }),
    'panel.status': () => STATUS,
    'panel.profile': () => ({ analysis: null, classification: null, autoModel: null }),
    'panel.conversation': () => ({ conversation: turns.length ? { id: '1', turns: [...turns], createdAt: 1, updatedAt: 1 } : null }),
    'panel.preview': () => ({ scope: { chunkCount: 12, estimatedTokens: 3400 }, send: null, host: 'ai.example.test' }),
    'panel.suggestions': () => ({ suggestions: [] }),
    'sanitized.get': () => ({ document: null, summary: null }),
    'ai.cancelStream': () => ({ cancelled: true }),
    'ai.formatWait': (args) => ({ text: `${String(args.seconds)} seconds` }),
    'ocr.settings': () => ({ localOnly: false }),
    'ocr.prewarm': () => ({ started: true }),
    'ocr.scannedPages': () => ({ pages: [], ready: true }),
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(String(url).replace(/^\/ipc\//, ''));
      const args = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ command, args });
      const handler = handlers[command] ?? defaults[command];
      if (!handler) return new Response(JSON.stringify({ error: `Command not permitted: ${command}` }), { status: 403 });
      try {
        return new Response(JSON.stringify((await handler(args)) ?? null));
      } catch (error) {
        // An engine refusal keeps its kind, as the router sends it.
        const kind = error instanceof EngineError ? error.kind : null;
        return new Response(JSON.stringify({ error: (error as Error).message, ...(kind ? { kind } : {}) }), { status: 422 });
      }
    }),
  );
  return {
    calls,
    /** The engine's stored turns (what `panel.conversation` answers). */
    turns,
    argsOf: (command: string) => calls.filter((call) => call.command === command).map((call) => call.args),
    count: (command: string) => calls.filter((call) => call.command === command).length,
    commands: () => calls.map((call) => call.command),
  };
}

const nextTurn = () => new Promise<void>((resolve) => (globalThis as unknown as { setImmediate: (done: () => void) => void }).setImmediate(resolve));

/** Lets the engine's answers arrive (and, with a fake clock, runs it `ms` first). */
export async function settle(ms = 0): Promise<void> {
  if (ms > 0) {
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
  }
  await act(async () => {
    for (let i = 0; i < 8; i += 1) await nextTurn();
  });
}

/** Delivers an engine event to the page. */
export async function engineEvent(name: string, payload: unknown): Promise<void> {
  await act(async () => {
    emit(name, payload);
  });
}

/** Runs the fake clock, if any, then lets the engine's answers arrive and React settle. */
export { advance } from '../viewing/searchEngineStub';
