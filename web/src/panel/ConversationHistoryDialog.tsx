import { useEffect, useState } from 'react';
import {
  Accordion,
  AccordionDetails,
  AccordionSummary,
  Alert,
  Box,
  Button,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogContentText,
  DialogTitle,
  IconButton,
  Stack,
  Tooltip,
  Typography,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import ForumOutlinedIcon from '@mui/icons-material/ForumOutlined';
import { ExportMenu } from './ExportMenu';
import type { ConversationTurn } from './types';
import type { PanelConversation } from './usePanelConversation';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago a turn was asked, in its largest whole unit. */
export function turnAge(timestamp: number, now: number): string {
  const elapsed = now - timestamp;
  if (elapsed >= DAY) return `${Math.floor(elapsed / DAY)}d ago`;
  if (elapsed >= HOUR) return `${Math.floor(elapsed / HOUR)}h ago`;
  if (elapsed >= MINUTE) return `${Math.floor(elapsed / MINUTE)}m ago`;
  return 'Just now';
}

function scopeLabel(turn: ConversationTurn): string {
  if (turn.scope === 'page' && turn.pageNumber !== undefined) return `Page ${turn.pageNumber}`;
  return turn.scope.charAt(0).toUpperCase() + turn.scope.slice(1);
}

interface TurnItemProps {
  turn: ConversationTurn;
  now: number;
  expanded: boolean;
  onToggle(): void;
  onCite(page: number): void;
  onRemove(): void;
}

function TurnItem({ turn, now, expanded, onToggle, onCite, onRemove }: TurnItemProps) {
  return (
    <Accordion expanded={expanded} onChange={onToggle} disableGutters variant="outlined" sx={{ '&:before': { display: 'none' } }}>
      <AccordionSummary expandIcon={<ExpandMoreIcon />}>
        <Stack direction="row" spacing={1} alignItems="baseline" sx={{ minWidth: 0, flex: 1 }}>
          <Typography variant="body2" sx={{ fontWeight: 600, flex: 1, minWidth: 0 }} noWrap title={turn.question}>
            {turn.question}
          </Typography>
          <Typography variant="caption" color="text.secondary" sx={{ flex: 'none' }}>
            {turnAge(turn.timestamp, now)}
          </Typography>
        </Stack>
      </AccordionSummary>
      <AccordionDetails>
        <Typography variant="overline" color="text.secondary">
          Question
        </Typography>
        <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap', mb: 1.5 }}>
          {turn.question}
        </Typography>
        <Typography variant="overline" color="text.secondary">
          Answer
        </Typography>
        <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap', lineHeight: 1.6, mb: 1.5 }}>
          {turn.answer}
        </Typography>
        <Stack direction="row" spacing={0.75} alignItems="center" useFlexGap flexWrap="wrap">
          <Chip size="small" label={scopeLabel(turn)} />
          {turn.citations.length > 0 && (
            <>
              <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 600, ml: 0.5 }}>
                Citations:
              </Typography>
              {turn.citations.map((page) => (
                <Chip key={page} size="small" variant="outlined" color="primary" label={`Page ${page}`} onClick={() => onCite(page)} />
              ))}
            </>
          )}
          {turn.model && <Chip size="small" variant="outlined" label={turn.model} />}
        </Stack>
        <Box sx={{ display: 'flex', justifyContent: 'flex-end', mt: 1 }}>
          <Button size="small" color="error" startIcon={<DeleteOutlineIcon fontSize="small" />} onClick={onRemove}>
            Remove this turn
          </Button>
        </Box>
      </AccordionDetails>
    </Accordion>
  );
}

function ClearConfirmation({ open, busy, onCancel, onConfirm }: { open: boolean; busy: boolean; onCancel(): void; onConfirm(): void }) {
  return (
    <Dialog open={open} onClose={busy ? undefined : onCancel} maxWidth="xs" aria-describedby="clear-conversation-text">
      <DialogContent>
        <DialogContentText id="clear-conversation-text">Clear all conversation history? This cannot be undone.</DialogContentText>
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel} disabled={busy}>
          Cancel
        </Button>
        <Button color="error" variant="contained" onClick={onConfirm} disabled={busy}>
          Clear
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export interface ConversationHistoryDialogProps {
  open: boolean;
  onClose(): void;
  conversation: PanelConversation;
  documentName: string;
  fileHash: string;
  onNavigate(page: number): void;
}

/** "Conversation History": every turn of the document, its export, and clearing it. */
export function ConversationHistoryDialog({ open, onClose, conversation, documentName, fileHash, onNavigate }: ConversationHistoryDialogProps) {
  const { turns } = conversation;
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const newest = [...turns].reverse();
  const newestId = newest[0]?.id;

  // Each opening starts with just the newest turn open (once the turns are there).
  const [seeded, setSeeded] = useState(false);
  useEffect(() => {
    if (!open) {
      setSeeded(false);
      setExportError(null);
    } else if (!seeded && newestId) {
      setExpanded(new Set([newestId]));
      setSeeded(true);
    }
  }, [open, seeded, newestId]);

  const toggle = (id: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const clear = async () => {
    setClearing(true);
    try {
      await conversation.clearConversation();
      setConfirming(false);
      onClose();
    } catch {
      setConfirming(false); // the conversation's error says what failed
    } finally {
      setClearing(false);
    }
  };

  const now = Date.now();
  const count = `${turns.length} ${turns.length === 1 ? 'question' : 'questions'}`;
  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="md" scroll="paper" aria-labelledby="conversation-history-title">
      <DialogTitle id="conversation-history-title" sx={{ pr: 6 }}>
        Conversation History
        <Typography variant="body2" color="text.secondary">
          {count}
        </Typography>
        <IconButton aria-label="Close" onClick={onClose} sx={{ position: 'absolute', right: 8, top: 8 }}>
          <CloseIcon />
        </IconButton>
      </DialogTitle>
      <Stack direction="row" spacing={1} alignItems="center" useFlexGap flexWrap="wrap" sx={{ px: 3, pb: 1 }}>
        <Button size="small" disabled={turns.length === 0} onClick={() => setExpanded(new Set(turns.map((turn) => turn.id)))}>
          Expand all
        </Button>
        <Button size="small" disabled={turns.length === 0} onClick={() => setExpanded(new Set())}>
          Collapse all
        </Button>
        <Box sx={{ flex: 1 }} />
        <ExportMenu fileHash={fileHash} documentName={documentName} disabled={turns.length === 0} onError={setExportError} />
        <Tooltip title="Clear all conversation history">
          <span>
            <Button size="small" color="error" disabled={turns.length === 0} onClick={() => setConfirming(true)}>
              Clear
            </Button>
          </span>
        </Tooltip>
      </Stack>
      <DialogContent dividers>
        {(conversation.error || exportError) && (
          <Alert severity="error" sx={{ mb: 2 }}>
            {exportError ?? conversation.error}
          </Alert>
        )}
        {turns.length === 0 ? (
          <Stack alignItems="center" spacing={1} sx={{ py: 6, textAlign: 'center' }}>
            <ForumOutlinedIcon color="disabled" fontSize="large" />
            <Typography variant="subtitle2">No conversation history yet</Typography>
            <Typography variant="body2" color="text.secondary">
              Ask questions to start a conversation
            </Typography>
          </Stack>
        ) : (
          <Stack spacing={1}>
            {newest.map((turn) => (
              <TurnItem
                key={turn.id}
                turn={turn}
                now={now}
                expanded={expanded.has(turn.id)}
                onToggle={() => toggle(turn.id)}
                onCite={(page) => {
                  onNavigate(page);
                  onClose();
                }}
                onRemove={() => void conversation.removeTurn(turn.id).catch(() => {})}
              />
            ))}
          </Stack>
        )}
      </DialogContent>
      <Box sx={{ px: 3, py: 1.5 }}>
        <Typography variant="caption" color="text.secondary">
          Conversations are stored locally and persist across sessions
        </Typography>
      </Box>
      <ClearConfirmation open={confirming} busy={clearing} onCancel={() => setConfirming(false)} onConfirm={() => void clear()} />
    </Dialog>
  );
}
