import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert, Box, Button, Chip, IconButton, Skeleton, Stack, Tooltip, Typography } from '@mui/material';
import LightbulbOutlinedIcon from '@mui/icons-material/LightbulbOutlined';
import RefreshIcon from '@mui/icons-material/Refresh';
import { invoke } from '../bridge';
import type { SuggestedQuestion } from './types';

const LOAD_FAILED = 'Failed to load suggestions';

function Heading({ onRefresh }: { onRefresh?: () => void }) {
  return (
    <Stack direction="row" alignItems="center" spacing={0.75} sx={{ mb: 1 }}>
      <LightbulbOutlinedIcon fontSize="small" color="primary" />
      <Typography variant="subtitle2" sx={{ fontWeight: 700, flex: 1 }}>
        Suggested Questions
      </Typography>
      {onRefresh && (
        <Tooltip title="Generate new suggestions">
          <IconButton size="small" onClick={onRefresh}>
            <RefreshIcon fontSize="small" />
          </IconButton>
        </Tooltip>
      )}
    </Stack>
  );
}

export interface SuggestedQuestionsProps {
  fileHash: string;
  /** The document has text on page 1 to suggest from. */
  enabled: boolean;
  documentType?: string;
  onPick(question: string): void;
}

/** Three questions the engine suggests for the document; choosing one puts it in the question box. */
export function SuggestedQuestions({ fileHash, enabled, documentType, onPick }: SuggestedQuestionsProps) {
  const [suggestions, setSuggestions] = useState<SuggestedQuestion[]>([]);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const loadSeq = useRef(0);

  const load = useCallback(
    async (refresh: boolean) => {
      const seq = ++loadSeq.current;
      setIsLoading(true);
      setError(null);
      try {
        const result = await invoke<{ suggestions?: SuggestedQuestion[] } | null>('panel.suggestions', {
          fileHash,
          ...(documentType ? { documentType } : {}),
          ...(refresh ? { refresh: true } : {}),
        });
        if (seq === loadSeq.current) setSuggestions(result?.suggestions ?? []);
      } catch (failure) {
        if (seq !== loadSeq.current) return;
        console.error('[useQuestionSuggestions] Error loading suggestions:', failure);
        setError((failure instanceof Error && failure.message) || LOAD_FAILED);
        setSuggestions([]);
      } finally {
        if (seq === loadSeq.current) setIsLoading(false);
      }
    },
    [fileHash, documentType],
  );

  useEffect(() => {
    if (enabled && fileHash) {
      void load(false);
      return;
    }
    loadSeq.current += 1;
    setSuggestions([]);
    setError(null);
    setIsLoading(false);
  }, [enabled, fileHash, load]);

  if (isLoading) {
    return (
      <Box aria-busy="true">
        <Heading />
        {[0, 1, 2].map((row) => (
          <Skeleton key={row} variant="rounded" height={28} sx={{ mb: 0.75 }} />
        ))}
      </Box>
    );
  }
  if (error) {
    return (
      <Alert
        severity="warning"
        action={
          <Button color="inherit" size="small" onClick={() => void load(false)}>
            Try again
          </Button>
        }
      >
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {LOAD_FAILED}
        </Typography>
        {error !== LOAD_FAILED && <Typography variant="caption">{error}</Typography>}
      </Alert>
    );
  }
  if (suggestions.length === 0) return null;
  return (
    <Box>
      <Heading onRefresh={() => void load(true)} />
      <Stack spacing={0.75} alignItems="flex-start">
        {suggestions.map((suggestion, index) => (
          <Chip
            key={suggestion.id}
            variant="outlined"
            color="primary"
            onClick={() => onPick(suggestion.question)}
            label={
              <>
                <Box component="span" aria-hidden="true" sx={{ fontWeight: 700, mr: 0.75 }}>
                  {index + 1}.
                </Box>
                {suggestion.question}
              </>
            }
            sx={{ height: 'auto', maxWidth: '100%', py: 0.5, '& .MuiChip-label': { whiteSpace: 'normal', textAlign: 'left' } }}
          />
        ))}
      </Stack>
      <Typography variant="caption" color="text.secondary" sx={{ display: 'block', mt: 1 }}>
        Click a question to ask it, or write your own
      </Typography>
    </Box>
  );
}
