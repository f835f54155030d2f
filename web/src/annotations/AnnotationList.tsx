import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  Box,
  Chip,
  CircularProgress,
  IconButton,
  InputAdornment,
  List,
  ListItem,
  ListItemButton,
  MenuItem,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import BookmarkIcon from '@mui/icons-material/Bookmark';
import CropFreeIcon from '@mui/icons-material/CropFree';
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import HighlightIcon from '@mui/icons-material/Highlight';
import LockIcon from '@mui/icons-material/Lock';
import PictureAsPdfIcon from '@mui/icons-material/PictureAsPdf';
import SearchIcon from '@mui/icons-material/Search';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import { deleteAnnotation, listAnnotations, type AnnotationType, type StoredAnnotation } from './api';
import {
  countAnnotations,
  filterAnnotations,
  filterOptionLabel,
  footerText,
  kindName,
  sortAnnotations,
  typeLabel,
  type AnnotationFilter,
} from './annotationList';
import { announceAnnotationChange, useAnnotationChanges } from './changes';
import { DeleteNoteDialog } from './NoteDialogs';

/** The list re-reads the store this often while it is shown. */
export const LIST_REFRESH_MS = 10000;
const CHANGE_ORIGIN = 'annotation-list';
const FILTERS: readonly AnnotationFilter[] = ['all', 'highlight', 'note'];

export interface AnnotationListProps {
  fileHash: string;
  hasDocument: boolean;
  hasPassphrase: boolean;
  /** Changes with the active passphrase: the list is read again under the new one. */
  passphraseVersion: number;
  /** Sends the viewer to the chosen item's page. */
  onNavigate: (page: number) => void;
  onSelect?: (annotation: StoredAnnotation) => void;
}

interface ListState {
  items: StoredAnnotation[];
  /** False until the first answer for the current document and passphrase. */
  loaded: boolean;
  reload: () => void;
}

/**
 * The document's annotations, read when the document or passphrase changes and then every
 * 10 seconds. A periodic read never overlaps the one still running; a reload after a change
 * (here or in the viewer) starts afresh and drops any answer still on its way.
 */
function useAnnotationListData(fileHash: string, enabled: boolean, passphraseVersion: number): ListState {
  const [items, setItems] = useState<StoredAnnotation[]>([]);
  const [loaded, setLoaded] = useState(false);
  const generation = useRef(0);
  const inFlight = useRef<number | null>(null);

  const load = useCallback(
    (fresh: boolean) => {
      if (!enabled) return;
      if (fresh) generation.current += 1;
      const current = generation.current;
      if (inFlight.current === current) return;
      inFlight.current = current;
      listAnnotations(fileHash)
        .catch((error: unknown) => {
          console.warn('Error loading annotations:', error);
          return [] as StoredAnnotation[];
        })
        .then((list) => {
          if (generation.current !== current) return;
          setItems(list);
          setLoaded(true);
        })
        .finally(() => {
          if (inFlight.current === current) inFlight.current = null;
        });
    },
    [fileHash, enabled],
  );

  useEffect(() => {
    setItems([]);
    setLoaded(false);
    if (!enabled) {
      generation.current += 1;
      return;
    }
    load(true);
    const timer = window.setInterval(() => load(false), LIST_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [enabled, load, passphraseVersion]);

  const reload = useCallback(() => load(true), [load]);
  useAnnotationChanges(enabled ? fileHash : '', CHANGE_ORIGIN, reload);

  return { items, loaded, reload };
}

function TypeIcon({ type }: { type: AnnotationType }) {
  const icon =
    type === 'note' ? <StickyNote2Icon fontSize="small" /> : type === 'area-highlight' ? <CropFreeIcon fontSize="small" /> : <HighlightIcon fontSize="small" />;
  return (
    <Tooltip title={typeLabel(type)}>
      <Box
        component="span"
        role="img"
        aria-label={typeLabel(type)}
        sx={{ display: 'inline-flex', color: type === 'note' ? 'warning.main' : 'text.secondary' }}
      >
        {icon}
      </Box>
    </Tooltip>
  );
}

function Swatch({ color }: { color: string }) {
  return (
    <Tooltip title="Highlight color">
      <Box
        component="span"
        role="img"
        aria-label="Highlight color"
        sx={{ width: 14, height: 14, borderRadius: '4px', bgcolor: color, border: 1, borderColor: 'divider', flex: 'none' }}
      />
    </Tooltip>
  );
}

function Message({ icon, title, text }: { icon: ReactNode; title: string; text?: string }) {
  return (
    <Stack alignItems="center" spacing={2} sx={{ py: 10, px: 6, textAlign: 'center' }}>
      <Box sx={{ color: 'text.disabled', '& svg': { fontSize: 40 } }}>{icon}</Box>
      <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
        {title}
      </Typography>
      {text && (
        <Typography variant="body2" color="text.secondary">
          {text}
        </Typography>
      )}
    </Stack>
  );
}

/** The Notes tab: the open document's annotations with counts, a type filter and a search. */
export function AnnotationList(props: AnnotationListProps) {
  const { fileHash, hasDocument, hasPassphrase } = props;
  const enabled = hasDocument && hasPassphrase && fileHash !== '';
  const { items, loaded, reload } = useAnnotationListData(fileHash, enabled, props.passphraseVersion);
  const [filter, setFilter] = useState<AnnotationFilter>('all');
  const [query, setQuery] = useState('');
  const [selectedId, setSelectedId] = useState<number | null>(null);
  // The target outlives the dialog's closing transition, so its wording does not change mid-fade.
  const [pendingDelete, setPendingDelete] = useState<StoredAnnotation | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const sorted = useMemo(() => sortAnnotations(items), [items]);
  const counts = useMemo(() => countAnnotations(items), [items]);
  const shown = useMemo(() => filterAnnotations(sorted, filter, query), [sorted, filter, query]);

  if (!hasPassphrase) {
    return (
      <Message
        icon={<LockIcon />}
        title="Encryption Key Required"
        text="Configure encryption in the Advanced Security settings to view and manage your annotations."
      />
    );
  }
  if (!hasDocument) return <Message icon={<PictureAsPdfIcon />} title="Load a PDF" text="Load a PDF file to see annotations." />;

  const choose = (annotation: StoredAnnotation) => {
    setSelectedId(annotation.id);
    props.onNavigate(annotation.page);
    props.onSelect?.(annotation);
  };

  const askDelete = (annotation: StoredAnnotation) => {
    setDeleteError(null);
    setPendingDelete(annotation);
    setConfirmOpen(true);
  };

  const confirmDelete = async () => {
    const target = pendingDelete;
    if (!target || !confirmOpen) return;
    setDeleting(true);
    try {
      await deleteAnnotation(target.id);
      setConfirmOpen(false);
      if (selectedId === target.id) setSelectedId(null);
      reload();
      announceAnnotationChange(fileHash, CHANGE_ORIGIN);
    } catch (error) {
      console.error('Failed to delete annotation:', error);
      setDeleteError('Failed to delete annotation. Please try again.');
    } finally {
      setDeleting(false);
    }
  };

  let body: ReactNode;
  if (!loaded) {
    body = (
      <Stack alignItems="center" spacing={2} sx={{ py: 10 }}>
        <CircularProgress size={24} aria-hidden="true" />
        <Typography variant="body2" color="text.secondary">
          Loading annotations...
        </Typography>
      </Stack>
    );
  } else if (items.length === 0) {
    body = <Message icon={<BookmarkIcon />} title="No annotations yet" text="Select text in the PDF to create highlights or notes" />;
  } else if (shown.length === 0) {
    body = <Message icon={<SearchIcon />} title="No annotations match your filters" text="Try adjusting your search or filter" />;
  } else {
    body = (
      <List dense disablePadding aria-label="Annotations">
        {shown.map((annotation) => (
          <ListItem
            key={annotation.id}
            disablePadding
            divider
            data-annotation-id={annotation.id}
            secondaryAction={
              <Tooltip title="Delete annotation">
                <IconButton edge="end" size="small" aria-label="Delete annotation" onClick={() => askDelete(annotation)}>
                  <DeleteOutlineIcon fontSize="small" />
                </IconButton>
              </Tooltip>
            }
          >
            <ListItemButton
              selected={selectedId === annotation.id}
              onClick={() => choose(annotation)}
              sx={{ display: 'block', py: 1.5, pl: 4, pr: 12 }}
            >
              <Stack direction="row" spacing={1.5} alignItems="center">
                <Chip size="small" variant="outlined" label={`Page ${annotation.page}`} sx={{ fontWeight: 600, height: 22 }} />
                <TypeIcon type={annotation.type} />
                {annotation.color && <Swatch color={annotation.color} />}
              </Stack>
              {annotation.type === 'note' && annotation.text && (
                <Typography
                  variant="body2"
                  sx={{ mt: 1, wordBreak: 'break-word', display: '-webkit-box', WebkitLineClamp: 3, WebkitBoxOrient: 'vertical', overflow: 'hidden' }}
                >
                  {annotation.text}
                </Typography>
              )}
            </ListItemButton>
          </ListItem>
        ))}
      </List>
    );
  }

  return (
    <Box sx={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }} data-annotation-list="">
      <Box sx={{ px: 4, pt: 3, pb: 2, flex: 'none' }}>
        <Stack direction="row" alignItems="center" justifyContent="space-between" useFlexGap sx={{ mb: 2, flexWrap: 'wrap', gap: 1.5 }}>
          <Typography variant="subtitle1" component="h3" sx={{ fontWeight: 700 }}>
            Annotations
          </Typography>
          <Stack direction="row" spacing={1}>
            <Chip size="small" color="primary" variant="outlined" label={`${counts.highlights} Highlights`} />
            <Chip size="small" color="warning" variant="outlined" label={`${counts.notes} Notes`} />
          </Stack>
        </Stack>
        <Stack spacing={2}>
          <TextField
            size="small"
            fullWidth
            placeholder="Search annotations..."
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            slotProps={{
              htmlInput: { 'aria-label': 'Search annotations' },
              input: {
                startAdornment: (
                  <InputAdornment position="start">
                    <SearchIcon fontSize="small" />
                  </InputAdornment>
                ),
              },
            }}
          />
          <TextField
            select
            size="small"
            fullWidth
            label="Filter by type"
            value={filter}
            onChange={(event) => setFilter(event.target.value as AnnotationFilter)}
          >
            {FILTERS.map((value) => (
              <MenuItem key={value} value={value}>
                {filterOptionLabel(value, counts)}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
      </Box>
      <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', borderTop: 1, borderColor: 'divider' }}>{body}</Box>
      {loaded && (
        <Typography
          variant="caption"
          color="text.secondary"
          sx={{ flex: 'none', px: 4, py: 1.5, borderTop: 1, borderColor: 'divider', textAlign: 'center' }}
        >
          {footerText(shown.length, items.length)}
        </Typography>
      )}
      <DeleteNoteDialog
        open={confirmOpen}
        kind={pendingDelete ? kindName(pendingDelete.type) : 'Note'}
        {...(pendingDelete?.type === 'note' ? { text: pendingDelete.text ?? '' } : {})}
        detail={pendingDelete ? `${typeLabel(pendingDelete.type)} on page ${pendingDelete.page}` : undefined}
        busy={deleting}
        error={deleteError}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setConfirmOpen(false)}
      />
    </Box>
  );
}
