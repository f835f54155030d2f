import { invoke } from '../bridge';
import { toEgressEntry } from '../shell/egressJournal';
import type { AiError, ConversationTurn, EgressEntry, KnowledgeMode, PanelScope } from './types';

/** Stream events of `ai.streamChat` (and of the streams `panel.ask` starts). */
export const STREAM_TOKEN_EVENT = 'kelvra:ai-stream-token';
export const STREAM_COMPLETE_EVENT = 'kelvra:ai-stream-complete';
export const STREAM_ERROR_EVENT = 'kelvra:ai-stream-error';
export const VISION_PHASE_EVENT = 'kelvra:panel-vision-phase';

export const PREFERRED_MODEL_KEY = 'kelvra_preferred_model';

/** What the user typed and chose; the engine checks it and picks the context. */
export interface QuestionRequest {
  fileHash: string;
  question: string;
  scope: PanelScope;
  currentPage: number;
  selectedText: string;
  model: string;
  /** The document's sanitised copy instead of its text, when the model is anonymised and one is kept. */
  useSanitized: boolean;
  temperature: number;
  knowledgeMode: KnowledgeMode;
}

export interface SendSummary {
  chunkCount: number;
  pages: number[];
  estimatedTokens: number;
  withHistory: boolean;
}

export interface SendPreviewResult {
  scope: { chunkCount: number; estimatedTokens: number; selectionChars?: number };
  send: SendSummary | null;
  host: string;
}

export type AskResult = { path: 'vision' } | ({ path: 'text'; streamId: string; question: string } & SendSummary);

export interface VisionAnswer {
  answer: string;
  citedPages: number[];
  model: string;
  pages: number;
  turn: ConversationTurn | null;
}

export interface PanelStatus {
  chunkCount: number;
  totalTokens: number;
  pageSources: Record<string, string>;
  scannedPages: number[];
  ocrPageCount: number;
  page1HasText: boolean;
  summary: string | null;
  visionModel: string;
}

export interface AutoModel {
  id: string;
  name: string;
  type: string;
}

export interface PanelProfile {
  classification: { type: string; confidence?: number } | null;
  autoModel: AutoModel | null;
}

export interface ModelEntry {
  id: string;
  name: string;
  description: string;
  privacy: string;
  deprecated: boolean;
}

/** The complete event of a stream; `turn` when the engine recorded it, `emptyError` for a blank answer. */
export interface StreamComplete {
  streamId: string;
  answer: string;
  citedPages: number[];
  tokensIn: number;
  tokensOut: number;
  turn?: ConversationTurn;
  turnError?: string;
  emptyError?: AiError;
  egress?: EgressEntry | null;
}

export interface StreamFailure {
  streamId: string;
  message: string;
  egress?: EgressEntry | null;
}

const num = (value: unknown, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const str = (value: unknown, fallback = '') => (typeof value === 'string' ? value : fallback);
const pages = (value: unknown) => (Array.isArray(value) ? value.filter((p): p is number => typeof p === 'number') : []);

function sendSummary(raw: unknown): SendSummary | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  return { chunkCount: num(r.chunkCount), pages: pages(r.pages), estimatedTokens: num(r.estimatedTokens), withHistory: r.withHistory === true };
}

export function toStreamComplete(raw: unknown): StreamComplete | null {
  const r = raw as Record<string, unknown> | null;
  if (!r || typeof r.streamId !== 'string') return null;
  return {
    streamId: r.streamId,
    answer: str(r.answer),
    citedPages: pages(r.citedPages),
    tokensIn: num(r.tokensIn),
    tokensOut: num(r.tokensOut),
    ...(r.turn && typeof r.turn === 'object' ? { turn: r.turn as ConversationTurn } : {}),
    ...(typeof r.turnError === 'string' ? { turnError: r.turnError } : {}),
    ...(r.emptyError && typeof r.emptyError === 'object' ? { emptyError: r.emptyError as AiError } : {}),
    egress: toEgressEntry(r.egress),
  };
}

export function toStreamFailure(raw: unknown): StreamFailure | null {
  const r = raw as Record<string, unknown> | null;
  if (!r || typeof r.streamId !== 'string') return null;
  return { streamId: r.streamId, message: str(r.message, 'Stream failed'), egress: toEgressEntry(r.egress) };
}

let modelList: Promise<ModelEntry[]> | null = null;

/** The engine's commands the panel body uses. */
export const panelEngine = {
  async ask(request: QuestionRequest): Promise<AskResult> {
    const r = await invoke<Record<string, unknown>>('panel.ask', { ...request });
    if (r?.path === 'vision') return { path: 'vision' };
    return { path: 'text', streamId: str(r?.streamId), question: str(r?.question), ...(sendSummary(r) as SendSummary) };
  },
  async preview(request: QuestionRequest): Promise<SendPreviewResult> {
    const r = await invoke<Record<string, unknown>>('panel.preview', { ...request });
    const scope = (r?.scope ?? {}) as Record<string, unknown>;
    return {
      scope: {
        chunkCount: num(scope.chunkCount),
        estimatedTokens: num(scope.estimatedTokens),
        ...(typeof scope.selectionChars === 'number' ? { selectionChars: scope.selectionChars } : {}),
      },
      send: sendSummary(r?.send),
      host: str(r?.host),
    };
  },
  async askVision(fileHash: string, question: string, temperature: number): Promise<VisionAnswer> {
    const r = await invoke<Record<string, unknown>>('panel.askVision', { fileHash, question, temperature });
    return {
      answer: str(r?.answer),
      citedPages: pages(r?.citedPages),
      model: str(r?.model),
      pages: num(r?.pages),
      turn: r?.turn && typeof r.turn === 'object' ? (r.turn as ConversationTurn) : null,
    };
  },
  async status(fileHash: string): Promise<PanelStatus> {
    const r = (await invoke<Record<string, unknown>>('panel.status', { fileHash })) ?? {};
    return {
      chunkCount: num(r.chunkCount),
      totalTokens: num(r.totalTokens),
      pageSources: r.pageSources && typeof r.pageSources === 'object' ? (r.pageSources as Record<string, string>) : {},
      scannedPages: pages(r.scannedPages),
      ocrPageCount: num(r.ocrPageCount),
      page1HasText: r.page1HasText === true,
      summary: typeof r.summary === 'string' && r.summary.trim() ? r.summary : null,
      visionModel: str(r.visionModel),
    };
  },
  async profile(fileHash: string): Promise<PanelProfile> {
    const r = (await invoke<Record<string, unknown>>('panel.profile', { fileHash })) ?? {};
    const c = r.classification as Record<string, unknown> | null | undefined;
    const m = r.autoModel as Record<string, unknown> | null | undefined;
    return {
      classification: c && typeof c.type === 'string' ? { type: c.type, confidence: num(c.confidence) } : null,
      autoModel: m && typeof m.id === 'string' ? { id: m.id, name: str(m.name, m.id), type: str(m.type) } : null,
    };
  },
  async summary(fileHash: string, model: string, useSanitized: boolean): Promise<string> {
    const r = await invoke<{ summary?: unknown } | null>('panel.summary', { fileHash, model, useSanitized });
    return str(r?.summary);
  },
  classifyError: (message: string) => invoke<AiError>('ai.classifyError', { message }),
  async formatWait(seconds: number): Promise<string> {
    return str((await invoke<{ text?: unknown } | null>('ai.formatWait', { seconds }))?.text);
  },
  cancelStream: async (streamId: string) => (await invoke<{ cancelled?: unknown } | null>('ai.cancelStream', { streamId }))?.cancelled === true,
  /** The picker's list, as it was when a panel first asked in this run. */
  models(): Promise<ModelEntry[]> {
    modelList ??= invoke<unknown[]>('models.list').then(
      (raw) =>
        (Array.isArray(raw) ? raw : [])
          .map((m) => m as Record<string, unknown>)
          .filter((m) => typeof m?.id === 'string' && m.deprecated !== true)
          .map((m) => ({ id: m.id as string, name: str(m.name, m.id as string), description: str(m.description), privacy: str(m.privacy, 'private'), deprecated: false })),
      (error: unknown) => {
        modelList = null;
        throw error;
      },
    );
    return modelList;
  },
  async initialModel(): Promise<string> {
    return str((await invoke<{ model?: unknown } | null>('models.initial'))?.model);
  },
};

/** Tests start every run's model list afresh. */
export function forgetModelList(): void {
  modelList = null;
}

/** An error's text, as the engine or the browser gave it. */
export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
