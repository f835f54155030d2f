import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import {
  Box,
  Chip,
  CircularProgress,
  IconButton,
  InputAdornment,
  List,
  ListItem,
  ListItemButton,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import ClearIcon from '@mui/icons-material/Clear';
import KeyboardArrowDownIcon from '@mui/icons-material/KeyboardArrowDown';
import KeyboardArrowUpIcon from '@mui/icons-material/KeyboardArrowUp';
import SearchIcon from '@mui/icons-material/Search';
import SearchOffIcon from '@mui/icons-material/SearchOff';
import { MarkedText, StepButton } from './searchParts';
import { markPieces, noMatchesText, positionText, resultCountText } from './searchModel';
import type { DocumentSearch } from './useDocumentSearch';

/** Keys of the search field: Escape, Enter, F3 and Ctrl/Cmd+G (Shift goes back). */
export function searchFieldKey(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey'>): 'clear' | 'next' | 'previous' | null {
  const key = event.key;
  if (key === 'Escape') return 'clear';
  const next = event.shiftKey ? 'previous' : 'next';
  if (key === 'Enter' || key === 'F3') return next;
  if (key.toLowerCase() === 'g' && (event.ctrlKey || event.metaKey) && !event.altKey) return next;
  return null;
}

function Message({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <Stack alignItems="center" spacing={2} sx={{ py: 10, px: 5, textAlign: 'center' }}>
      <Box sx={{ color: 'text.disabled', '& svg': { fontSize: 40 } }}>{icon}</Box>
      <Typography variant="subtitle2" component="h3" sx={{ fontWeight: 700 }}>
        {title}
      </Typography>
      {children}
    </Stack>
  );
}

/** The Search tab of the left rail: the query field and the list of hits. */
export function SearchPanel({ search }: { search: DocumentSearch }) {
  const { query, results, currentIndex, searchedQuery, busy } = search;
  const currentItem = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    currentItem.current?.scrollIntoView?.({ block: 'nearest' });
  }, [currentIndex, results]);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const action = searchFieldKey(event);
    if (!action) return;
    event.preventDefault();
    if (action === 'clear') {
      search.clear();
      (event.target as HTMLElement).blur();
    } else if (action === 'next') search.next();
    else search.previous();
  };

  let body: ReactNode = null;
  if (results.length > 0) {
    body = (
      <List dense disablePadding aria-label="Search results">
        {results.map((result, index) => {
          const current = index === currentIndex;
          return (
            <ListItem key={index} disablePadding divider>
              <ListItemButton
                ref={current ? currentItem : undefined}
                selected={current}
                aria-current={current ? 'true' : undefined}
                onClick={() => search.select(index)}
                sx={{ display: 'block', py: 1.5, px: 4 }}
              >
                <Stack direction="row" spacing={1} alignItems="center" sx={{ mb: 1 }}>
                  <Chip size="small" variant="outlined" label={`Page ${result.pageNumber}`} sx={{ fontWeight: 600, height: 22 }} />
                  {current && <Chip size="small" color="primary" label="Current" sx={{ height: 22 }} />}
                </Stack>
                <Typography variant="body2" color="text.secondary" component="div" sx={{ wordBreak: 'break-word', lineHeight: 1.5 }}>
                  <MarkedText pieces={markPieces(result.context, result.contextMarks)} />
                </Typography>
              </ListItemButton>
            </ListItem>
          );
        })}
      </List>
    );
  } else if (query.trim() === '') {
    body = (
      <Message icon={<SearchIcon />} title="Search PDF">
        <Typography variant="body2" color="text.secondary">
          Enter keywords to search through the document.
        </Typography>
        <Typography variant="caption" color="text.secondary" sx={{ p: 2, borderRadius: 2, bgcolor: 'action.hover', textAlign: 'left' }}>
          <strong>Quick tip:</strong> Use Cmd/Ctrl+F to open search from anywhere. Search makes it easy to find specific information,
          citations, or references across all pages.
        </Typography>
      </Message>
    );
  } else if (searchedQuery !== '' && !busy) {
    body = (
      <Message icon={<SearchOffIcon />} title="No Matches Found">
        <Typography variant="body2" color="text.secondary" sx={{ wordBreak: 'break-word' }}>
          {noMatchesText(searchedQuery)}
        </Typography>
      </Message>
    );
  }

  const single = results.length < 2;
  return (
    <Box sx={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }} data-search-panel="">
      <Box sx={{ px: 4, pt: 3, pb: 2, flex: 'none' }}>
        <TextField
          size="small"
          fullWidth
          autoFocus
          placeholder="Search in PDF..."
          value={query}
          onChange={(event) => search.setQuery(event.target.value)}
          onKeyDown={onKeyDown}
          helperText="Press Escape to clear"
          slotProps={{
            htmlInput: { 'aria-label': 'Search in PDF' },
            input: {
              startAdornment: (
                <InputAdornment position="start">
                  <SearchIcon fontSize="small" />
                </InputAdornment>
              ),
              endAdornment: (busy || query !== '') && (
                <InputAdornment position="end">
                  {busy && <CircularProgress size={16} aria-label="Searching" />}
                  {query !== '' && (
                    <Tooltip title="Clear search">
                      <IconButton size="small" edge="end" aria-label="Clear search" onClick={search.clear}>
                        <ClearIcon fontSize="small" />
                      </IconButton>
                    </Tooltip>
                  )}
                </InputAdornment>
              ),
            },
          }}
        />
        {results.length > 0 && (
          <Stack spacing={1} sx={{ mt: 2 }}>
            <Stack direction="row" alignItems="center" justifyContent="space-between" useFlexGap sx={{ flexWrap: 'wrap', gap: 1 }}>
              <Typography variant="subtitle2" component="h3" sx={{ fontWeight: 700 }}>
                Search Results
              </Typography>
              <Chip size="small" color="primary" variant="outlined" label={resultCountText(results.length)} />
            </Stack>
            <Stack direction="row" alignItems="center" justifyContent="space-between">
              <Typography variant="body2" color="text.secondary" aria-live="polite">
                {positionText(currentIndex, results.length)}
              </Typography>
              <Stack direction="row">
                <StepButton label="Previous (Shift+Enter)" disabled={single} onClick={search.previous} icon={<KeyboardArrowUpIcon fontSize="small" />} />
                <StepButton label="Next (Enter)" disabled={single} onClick={search.next} icon={<KeyboardArrowDownIcon fontSize="small" />} />
              </Stack>
            </Stack>
          </Stack>
        )}
      </Box>
      <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', borderTop: 1, borderColor: 'divider' }}>{body}</Box>
    </Box>
  );
}
