import type { KeyboardEvent } from 'react';
import {
  Box,
  Checkbox,
  CircularProgress,
  Dialog,
  FormControlLabel,
  IconButton,
  InputAdornment,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import KeyboardArrowDownIcon from '@mui/icons-material/KeyboardArrowDown';
import KeyboardArrowUpIcon from '@mui/icons-material/KeyboardArrowUp';
import SearchIcon from '@mui/icons-material/Search';
import { KeyCap } from '../shell/CommandPalette';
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
 * hits from the keyboard. It leaves the page usable, so the hits can be seen behind it.
 */
export function FindDialog({ open, onClose, search }: FindDialogProps) {
  const { results, currentIndex, current, busy } = search;
  const count = results.length;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (event.shiftKey) search.previous();
    else search.next();
  };

  return (
    <Dialog
      open={open}
      onClose={onClose}
      hideBackdrop
      disableEnforceFocus
      disableScrollLock
      maxWidth="sm"
      fullWidth
      aria-labelledby="find-dialog-title"
      sx={{ pointerEvents: 'none', '& .MuiDialog-container': { alignItems: 'flex-start' } }}
      slotProps={{ paper: { elevation: 12, sx: { pointerEvents: 'auto', mt: `${FIND_DIALOG_TOP}px`, maxWidth: 560 } } }}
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
      <Stack direction="row" spacing={4} sx={{ px: 4, py: 2, borderTop: 1, borderColor: 'divider', color: 'text.secondary' }}>
        {[
          ['Enter', 'Next'],
          ['Shift+Enter', 'Previous'],
          ['Esc', 'Close'],
        ].map(([key, hint]) => (
          <Stack key={hint} direction="row" spacing={1.5} alignItems="center">
            <KeyCap>{key}</KeyCap>
            <Typography variant="caption">{hint}</Typography>
          </Stack>
        ))}
      </Stack>
    </Dialog>
  );
}
