import { useCallback, useEffect, useRef, useState } from 'react';
import { Box } from '@mui/material';
import { OcrPromptBanner } from '../ocr/OcrPromptBanner';
import { useScannedPages } from '../ocr/useScannedPages';
import type { PendingPrompt } from '../shell/AiPanel';
import type { DocumentState } from '../viewing/api';
import { AskSection } from './AskSection';
import { ConversationHistoryDialog } from './ConversationHistoryDialog';
import { ConversationThread } from './ConversationThread';
import { usePanelConversation } from './usePanelConversation';
import { VisionSection } from './VisionSection';
import { DocumentStatus } from './DocumentStatus';
import { ErrorNotices } from './ErrorNotices';
import { LiveAnswer } from './LiveAnswer';
import { ModelSection, useModelChoice } from './ModelSection';
import { SanitizationNotice } from './SanitizationNotice';
import { SanitizeDialog } from './SanitizeDialog';
import { SanitizedPreviewDialog } from './SanitizedPreviewDialog';
import { SummaryBox } from './SummaryBox';
import { NO_NOTICE, useAskQuestion, type AskQuestion } from './useAskQuestion';
import { usePanelStatus } from './usePanelStatus';
import { isAnonymized, useSanitization } from './useSanitization';
import { useSummary } from './useSummary';

export const HAND_OVER_DELAY_MS = 300;

export interface AiPanelContentProps {
  fileHash: string;
  document: DocumentState;
  currentPage: number;
  selectedText: string;
  onNavigateToPage: (page: number) => void;
  /** A prompt handed over by a page action. */
  pending: PendingPrompt | null;
  onPromptUsed: () => void;
  autoSummary: boolean;
  /** Opens the edit hub (the privacy notices offer redacting the PDF itself). */
  onOpenEditor?: () => void;
}

/** Takes a page action's prompt: scope "page", the prompt in the box, and with autoSubmit, asks it. */
function usePromptHandOver(pending: PendingPrompt | null, ready: boolean, hasChunks: boolean, ask: AskQuestion, onPromptUsed: () => void) {
  const taken = useRef<PendingPrompt | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ ask, onPromptUsed });
  latest.current = { ask, onPromptUsed };

  useEffect(() => {
    if (!pending || !ready || taken.current === pending) return;
    taken.current = pending;
    const { ask: panel } = latest.current;
    panel.setScope('page');
    panel.setQuestion(pending.prompt);
    panel.clearAnswer();
    if (!pending.autoSubmit || !hasChunks) {
      latest.current.onPromptUsed();
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      void latest.current.ask.ask({ question: pending.prompt, scope: 'page', page: pending.page });
      latest.current.onPromptUsed();
    }, HAND_OVER_DELAY_MS);
  }, [pending, ready, hasChunks]);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
}

/** The document AI panel, top to bottom. */
export function AiPanelContent(props: AiPanelContentProps) {
  const { fileHash, document: doc, currentPage, selectedText, onNavigateToPage } = props;
  const status = usePanelStatus(fileHash, doc.isProcessingText, doc.textChunkCount);
  const hasChunks = doc.textChunkCount > 0 || (status?.chunkCount ?? 0) > 0;
  const scannedPages = useScannedPages(fileHash, doc.isProcessingText, doc.textChunkCount);
  const model = useModelChoice(fileHash, !doc.isProcessingText);
  const privacy = useSanitization(fileHash, model);
  const anonymized = isAnonymized(model.currentEntry);
  const conversation = usePanelConversation(fileHash);
  const [historyOpen, setHistoryOpen] = useState(false);

  const ask = useAskQuestion({ fileHash, currentPage, selectedText, model: model.current, useSanitized: privacy.useSanitized, reloadConversation: conversation.reload });
  const { setNotice, showFailure } = ask;
  const reportSummaryFailure = useCallback((error: unknown) => void showFailure(error, null), [showFailure]);
  const summary = useSummary({
    fileHash,
    model: model.current,
    useSanitized: privacy.useSanitized,
    cached: status ? status.summary : undefined,
    hasChunks,
    auto: props.autoSummary,
    onFailure: reportSummaryFailure,
  });
  usePromptHandOver(props.pending, !doc.isProcessingText, hasChunks, ask, props.onPromptUsed);

  const { live } = ask;
  const showLive = live.stream.status !== 'idle' || live.visionPhase !== 'idle' || live.visionAnswer !== null || live.error !== null;
  const pageSources = status?.pageSources ?? {};
  const classification = doc.documentClassification as { type?: unknown } | null;
  const documentType = typeof classification?.type === 'string' ? classification.type : undefined;

  const thread = (
    <ConversationThread
      turns={live.turnId ? conversation.turns.filter((turn) => turn.id !== live.turnId) : conversation.turns}
      pendingQuestion={live.question}
      live={showLive ? <LiveAnswer live={live} pageSources={pageSources} onNavigate={onNavigateToPage} onStop={() => void ask.stop()} /> : null}
      onNavigate={onNavigateToPage}
      onOpenHistory={() => setHistoryOpen(true)}
    />
  );

  return (
    <Box sx={{ pb: 3 }}>
      {doc.docId !== null && <OcrPromptBanner fileHash={fileHash} docId={doc.docId} scannedPages={scannedPages} />}
      <ErrorNotices notice={ask.notice} onClose={() => setNotice(NO_NOTICE)} onRetry={(question) => (setNotice(NO_NOTICE), ask.setQuestion(question))} />
      <ModelSection choice={model} privacy={privacy} />
      <DocumentStatus
        isProcessingText={doc.isProcessingText}
        progress={doc.textExtractionProgress}
        pageCount={doc.pageCount}
        isImageOnly={doc.isImageOnly}
        status={status}
      />
      {summary.summary && <SummaryBox summary={summary.summary} />}
      <AskSection
        ask={ask}
        fileHash={fileHash}
        model={model.current}
        useSanitized={privacy.useSanitized}
        privacyNotice={<SanitizationNotice privacy={privacy} anonymized={anonymized} onOpenEditor={props.onOpenEditor} />}
        currentPage={currentPage}
        selectedText={selectedText}
        isImageOnly={doc.isImageOnly}
        isProcessingText={doc.isProcessingText}
        hasChunks={hasChunks}
        profiled={model.profiled}
        {...(documentType ? { documentType } : {})}
        summarizing={summary.summarizing}
        onGenerateSummary={() => void summary.generate()}
        thread={thread}
      />
      <Box sx={{ px: 3, pt: 2 }}>
        <VisionSection fileHash={fileHash} docId={doc.docId} currentPage={currentPage} onNavigate={onNavigateToPage} />
      </Box>
      <SanitizeDialog open={privacy.sanitizeOpen} fileHash={fileHash} onCancel={privacy.cancelSanitize} onDone={() => void privacy.sanitized()} />
      <SanitizedPreviewDialog open={privacy.previewOpen} fileHash={fileHash} onClose={privacy.closePreview} />
      <ConversationHistoryDialog
        open={historyOpen}
        onClose={() => setHistoryOpen(false)}
        conversation={conversation}
        documentName={doc.fileName ?? 'document.pdf'}
        fileHash={fileHash}
        onNavigate={onNavigateToPage}
      />
    </Box>
  );
}
