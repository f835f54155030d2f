import { useEffect, useRef, type KeyboardEvent } from 'react';
import {
  Box,
  Checkbox,
  CircularProgress,
  FormControlLabel,
  IconButton,
  InputAdornment,
  Paper,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import KeyboardArrowDownIcon from '@mui/icons-material/KeyboardArrowDown';
import KeyboardArrowUpIcon from '@mui/icons-material/KeyboardArrowUp';
import SearchIcon from '@mui/icons-material/Search';
import { KeyHints } from '../shell/CommandPalette';
import { MarkedText, SEARCH_GOLD, StepButton } from './searchParts';
import { excerptPieces, findCounterText } from './searchModel';
import type { DocumentSearch } from './useDocumentSearch';

/** The dialog's distance from the top of the window. */
export const FIND_DIALOG_TOP = 80;

export interface FindDialogProps {
  open: boolean;
  onClose: () => void;
  search: DocumentSearch;
}

/**
 * "Find in PDF": a query, the current hit with the words around it, and the way through the
 * hits from the keyboard. Not modal: the page, its toolbar and the rail stay usable (and visible to
 * assistive technology) while it is open, so the hits can be seen and the page turned behind it.
 * Focus returns where it was when it closes.
 */
export function FindDialog({ open, onClose, search }: FindDialogProps) {
  const { results, currentIndex, current, busy } = search;
  const count = results.length;
  const returnFocus = useRef<HTMLElement | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return undefined;
    returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Escape closes it wherever the focus is (the page, the toolbar), unless something else
    // took the key first (a menu, another dialog).
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      const target = returnFocus.current;
      if (target?.isConnected) target.focus();
    };
  }, [open]);

  if (!open) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (event.shiftKey) search.previous();
    else search.next();
  };

  return (
    <Paper
      role="dialog"
      aria-modal="false"
      aria-labelledby="find-dialog-title"
      elevation={12}
      sx={{
        position: 'fixed',
        top: FIND_DIALOG_TOP,
        left: '50%',
        transform: 'translateX(-50%)',
        width: 'calc(100% - 64px)',
        maxWidth: 560,
        zIndex: (theme) => theme.zIndex.modal,
        borderRadius: 2,
      }}
    >
      <Stack direction="row" alignItems="center" sx={{ px: 4, pt: 3, pb: 1 }}>
        <Typography id="find-dialog-title" variant="subtitle1" component="h2" sx={{ fontWeight: 700, flex: 1 }}>
          Find in PDF
        </Typography>
        <Tooltip title="Close">
          <IconButton size="small" aria-label="Close" onClick={onClose}>
            <CloseIcon fontSize="small" />
          </IconButton>
        </Tooltip>
      </Stack>
      <Box sx={{ px: 4, pb: 2 }}>
        <TextField
          size="small"
          fullWidth
          autoFocus
          placeholder="Find in document..."
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
          onKeyDown={onKeyDown}
          onFocus={(event) => event.target.select()}
          slotProps={{
            htmlInput: { 'aria-label': 'Find in PDF' },
            input: {
              startAdornment: (
                <InputAdornment position="start">
                  <SearchIcon fontSize="small" />
                </InputAdornment>
              ),
              endAdornment: busy && (
                <InputAdornment position="end">
                  <CircularProgress size={16} aria-label="Searching" />
                </InputAdornment>
              ),
            },
          }}
        />
        <Stack direction="row" alignItems="center" spacing={1} sx={{ mt: 1 }}>
          <FormControlLabel
            control={<Checkbox size="small" checked={search.matchCase} onChange={(event) => search.setMatchCase(event.target.checked)} />}
            label="Match case"
            slotProps={{ typography: { variant: 'body2' } }}
            sx={{ flex: 1 }}
          />
          <Typography variant="body2" color="text.secondary" aria-live="polite" data-find-counter="">
            {findCounterText(currentIndex, count)}
          </Typography>
          <StepButton label="Previous match (Shift+Enter)" disabled={currentIndex <= 0} onClick={search.previous} icon={<KeyboardArrowUpIcon fontSize="small" />} />
          <StepButton label="Next match (Enter)" disabled={currentIndex < 0 || currentIndex >= count - 1} onClick={search.next} icon={<KeyboardArrowDownIcon fontSize="small" />} />
        </Stack>
        {current && (
          <Box sx={{ mt: 1, p: 2, borderRadius: 2, bgcolor: 'action.hover' }} data-find-current="">
            <Typography variant="caption" sx={{ fontWeight: 700, display: 'block', mb: 0.5 }}>
              Page {current.pageNumber}
            </Typography>
            <Typography variant="body2" color="text.secondary" component="div" sx={{ wordBreak: 'break-word', lineHeight: 1.5 }}>
              <MarkedText pieces={excerptPieces(current)} markColor={SEARCH_GOLD} />
            </Typography>
          </Box>
        )}
      </Box>
      <KeyHints
        spacing={4}
        hints={[
          ['Enter', 'Next'],
          ['Shift+Enter', 'Previous'],
          ['Esc', 'Close'],
        ]}
      />
    </Paper>
  );
}
