import { useEffect, useState } from 'react';
import { Box, Chip, Stack, Typography } from '@mui/material';
import { panelEngine, type QuestionRequest, type SendPreviewResult, type SendSummary } from './panelEngine';

export const PREVIEW_DEBOUNCE_MS = 300;

/** The engine's preview of the question as typed, asked for once typing pauses. */
export function useSendPreview(request: QuestionRequest, enabled: boolean): SendPreviewResult | null {
  const [preview, setPreview] = useState<SendPreviewResult | null>(null);
  const { fileHash, question, scope, currentPage, selectedText, model, useSanitized, temperature, knowledgeMode } = request;
  useEffect(() => {
    if (!enabled || !fileHash) {
      setPreview(null);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      const args = { fileHash, question, scope, currentPage, selectedText, model, useSanitized, temperature, knowledgeMode };
      panelEngine.preview(args).then(
        (result) => live && setPreview(result),
        (error: unknown) => console.warn('[AiPanel] Send preview failed:', error),
      );
    }, PREVIEW_DEBOUNCE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [enabled, fileHash, question, scope, currentPage, selectedText, model, useSanitized, temperature, knowledgeMode]);
  return preview;
}

function pageList(pages: number[]): string {
  const sorted = [...new Set(pages)].sort((a, b) => a - b);
  return `${sorted.length === 1 ? 'page' : 'pages'} ${sorted.join(', ')}`;
}

/** The line that says exactly what the typed question sends, and where. */
export function sendLine(send: SendSummary | null, host: string): string {
  const to = host || 'the AI service';
  if (!send) return `Type a question to see exactly what will be sent to ${to}.`;
  const chunks = `${send.chunkCount} ${send.chunkCount === 1 ? 'chunk' : 'chunks'}`;
  const from = send.pages.length ? ` from ${pageList(send.pages)}` : '';
  const history = send.withHistory ? ', earlier questions and answers included' : '';
  return `Leaves this machine: ${chunks}${from} and your question (~${send.estimatedTokens.toLocaleString()} tokens${history}), sent to ${to}.`;
}

export interface SendPreviewProps {
  preview: SendPreviewResult | null;
  scope: QuestionRequest['scope'];
  currentPage: number;
  hasSelection: boolean;
  isImageOnly: boolean;
}

/** "Will send …": the scope's size, then what the question as typed would send. */
export function SendPreview({ preview, scope, currentPage, hasSelection, isImageOnly }: SendPreviewProps) {
  if (scope === 'selection' && !hasSelection) {
    return (
      <Typography variant="caption" color="warning.main">
        No text selected. Please select text in the PDF or change scope.
      </Typography>
    );
  }
  const suffix = scope === 'page' ? ` (page ${currentPage})` : scope === 'selection' ? ' (selected text)' : '';
  const size = preview?.scope;
  return (
    <Box aria-live="polite">
      <Stack direction="row" spacing={1} useFlexGap flexWrap="wrap" alignItems="center">
        <Typography variant="caption" color="text.secondary">{`Will send${suffix}:`}</Typography>
        {isImageOnly ? (
          <>
            <Chip size="small" label="8 page images" />
            <Typography variant="caption" color="text.secondary">
              (vision mode — Gemma 4 26B)
            </Typography>
          </>
        ) : (
          size && (
            <>
              <Chip size="small" label={`${size.chunkCount} ${size.chunkCount === 1 ? 'chunk' : 'chunks'}`} />
              <Chip size="small" label={`~${size.estimatedTokens.toLocaleString()} tokens`} />
              <Typography variant="caption" color="text.secondary">
                (text only)
              </Typography>
              {size.selectionChars !== undefined && (
                <Typography variant="caption" color="text.secondary">
                  {size.selectionChars} chars selected
                </Typography>
              )}
            </>
          )
        )}
      </Stack>
      {preview && !isImageOnly && (
        <Typography variant="caption" color="text.secondary" component="div" sx={{ mt: 0.5 }}>
          {sendLine(preview.send, preview.host)}
        </Typography>
      )}
    </Box>
  );
}
