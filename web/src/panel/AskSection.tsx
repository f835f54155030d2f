import type { KeyboardEvent, ReactNode } from 'react';
import { Alert, Box, Button, CircularProgress, Stack, TextField, Typography } from '@mui/material';
import SendIcon from '@mui/icons-material/Send';
import { AskOptions, QuickPrompts } from './AskOptions';
import { SuggestedQuestions } from './SuggestedQuestions';
import { SendPreview, useSendPreview } from './SendPreview';
import type { AskQuestion } from './useAskQuestion';

export const MAX_QUESTION_LENGTH = 1000;

export interface AskSectionProps {
  ask: AskQuestion;
  fileHash: string;
  model: string;
  /** Sanitised text goes instead of the document's own (the engine decides when it applies). */
  useSanitized: boolean;
  /** What an anonymised model will be sent, above the thread. */
  privacyNotice?: ReactNode;
  currentPage: number;
  selectedText: string;
  isImageOnly: boolean;
  isProcessingText: boolean;
  hasChunks: boolean;
  /** The document's type is known (or cannot be): suggestions are asked for from then on. */
  profiled: boolean;
  documentType?: string;
  summarizing: boolean;
  onGenerateSummary: () => void;
  /** The conversation thread with the live answer. */
  thread: ReactNode;
}

/** "Ask Venice AI": prompts, options, the thread, the question box, what it sends, the button. */
export function AskSection(props: AskSectionProps) {
  const { ask, currentPage, selectedText, isImageOnly, hasChunks } = props;
  const hasSelection = selectedText.trim() !== '';
  const request = {
    fileHash: props.fileHash,
    question: ask.question,
    scope: ask.scope,
    currentPage,
    selectedText,
    model: props.model,
    useSanitized: props.useSanitized,
    temperature: ask.temperature,
    knowledgeMode: ask.knowledgeMode,
  };
  const preview = useSendPreview(request, hasChunks && !props.isProcessingText);
  const canAsk =
    !ask.asking &&
    !props.isProcessingText &&
    (hasChunks || isImageOnly) &&
    ask.question.trim() !== '' &&
    ask.questionError === null &&
    !(ask.scope === 'selection' && !hasSelection);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (canAsk) void ask.ask();
    }
  };
  const pickPrompt = (id: string, prompt: string | null) => {
    if (id === 'generate-summary') props.onGenerateSummary();
    else if (prompt) ask.setQuestion(prompt);
  };

  return (
    <Box component="section" aria-labelledby="ask-heading" sx={{ px: 3, pt: 2, display: 'grid', gap: 2 }}>
      <Stack direction="row" alignItems="center" justifyContent="space-between">
        <Typography id="ask-heading" component="h3" variant="subtitle2" sx={{ fontWeight: 700 }}>
          Ask Venice AI
        </Typography>
        <QuickPrompts onPick={pickPrompt} disabled={!hasChunks || props.isProcessingText} />
      </Stack>
      {props.summarizing && (
        <Stack direction="row" spacing={1} alignItems="center">
          <CircularProgress size={14} aria-hidden />
          <Typography variant="caption">Generating summary...</Typography>
        </Stack>
      )}
      <SuggestedQuestions
        fileHash={props.fileHash}
        enabled={hasChunks && !props.isProcessingText && props.profiled}
        {...(props.documentType ? { documentType: props.documentType } : {})}
        onPick={ask.setQuestion}
      />
      <AskOptions
        scope={ask.scope}
        onScope={ask.setScope}
        knowledgeMode={ask.knowledgeMode}
        onKnowledgeMode={ask.setKnowledgeMode}
        temperature={ask.temperature}
        onTemperature={ask.setTemperature}
        currentPage={currentPage}
        hasSelection={hasSelection}
      />
      {isImageOnly && (
        <Alert severity="info">
          Vision mode active: the chosen text model is ignored; pages are sent as images to the vision model (first 8 pages max).
        </Alert>
      )}
      {props.privacyNotice}
      {props.thread}
      <TextField
        multiline
        minRows={2}
        maxRows={8}
        fullWidth
        label="Your question"
        placeholder="What is this document about?"
        value={ask.question}
        onChange={(event) => ask.setQuestion(event.target.value)}
        onKeyDown={onKeyDown}
        error={ask.questionError !== null}
        helperText={ask.questionError ?? `${ask.question.length}/${MAX_QUESTION_LENGTH} characters`}
      />
      {(hasChunks || isImageOnly) && (
        <SendPreview preview={preview} scope={ask.scope} currentPage={currentPage} hasSelection={hasSelection} isImageOnly={isImageOnly} />
      )}
      <Button
        variant="contained"
        startIcon={ask.asking ? <CircularProgress size={16} color="inherit" aria-hidden /> : <SendIcon />}
        disabled={!canAsk}
        onClick={() => void ask.ask()}
      >
        {ask.asking ? 'Asking Venice...' : 'Ask Question'}
      </Button>
    </Box>
  );
}
