/** Records the document AI panel receives from the engine (see docs/architecture.md, "Document panel"). */

export type PanelScope = 'document' | 'page' | 'selection';
export type KnowledgeMode = 'document' | 'document-plus';

export interface ConversationTurn {
  id: string;
  timestamp: number;
  question: string;
  answer: string;
  scope: PanelScope;
  citations: number[];
  pageNumber?: number;
  model?: string;
}

export interface DocumentConversation {
  id: string;
  turns: ConversationTurn[];
  createdAt: number;
  updatedAt: number;
}

/** A classified AI failure, as `ai.classifyError` gives it. */
export interface AiError {
  type: string;
  message: string;
  userMessage: string;
  retryable: boolean;
  waitTimeSeconds?: number;
  waitText?: string;
}

export interface AnswerReference {
  number: number;
  page: number;
  quote: string;
}

export interface ParsedAnswer {
  mainText: string;
  referencesText: string;
  references: AnswerReference[];
  citationPositions: { number: number; position: number; matchText: string; endPosition: number }[];
  hasFootnotes: boolean;
}

export interface SuggestedQuestion {
  id: string;
  question: string;
  scope: 'document';
  generatedAt: number;
}

export type { EgressEntry } from '../shell/egressJournal';

/** Where a page's text came from (the first chunk of the page). */
export type TextSource = 'ocr' | 'mixed' | 'form';
