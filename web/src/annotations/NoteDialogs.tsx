import { useEffect, useState } from 'react';
import { Alert, Button, Dialog, DialogActions, DialogContent, DialogContentText, DialogTitle, TextField, Typography } from '@mui/material';
import { MAX_NOTE_LENGTH, validateNoteText } from './noteText';

export interface NoteDialogProps {
  open: boolean;
  mode: 'add' | 'edit';
  initialText: string;
  /** Resolves when stored; a rejection keeps the dialog open with the update message. */
  onSave: (text: string) => Promise<void> | void;
  onDelete?: () => void;
  onClose: () => void;
}

/** "Add Note" and "Edit Note". The text is checked as it is typed and saved trimmed. */
export function NoteDialog({ open, mode, initialText, onSave, onDelete, onClose }: NoteDialogProps) {
  const [text, setText] = useState(initialText);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (open) {
      setText(initialText);
      setFailure(null);
      setSaving(false);
    }
  }, [open, initialText]);

  const check = validateNoteText(text);
  const canSave = !saving && text.trim() !== '' && check.isValid;
  const title = mode === 'add' ? 'Add Note' : 'Edit Note';

  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    try {
      await onSave(text.trim());
    } catch {
      setFailure('Failed to update note. Please try again.');
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="sm" aria-labelledby="note-dialog-title">
      <DialogTitle id="note-dialog-title">{title}</DialogTitle>
      <DialogContent>
        {mode === 'add' && (
          <DialogContentText sx={{ mb: 3 }}>Add your thoughts, questions, or observations about the selected text.</DialogContentText>
        )}
        <TextField
          autoFocus
          multiline
          minRows={4}
          maxRows={14}
          fullWidth
          placeholder="Enter your note..."
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              void save();
            }
          }}
          error={!check.isValid}
          helperText={check.isValid ? `${text.length}/${MAX_NOTE_LENGTH} characters` : check.error}
          slotProps={{ htmlInput: { 'aria-label': 'Note text' } }}
          sx={{ mt: mode === 'edit' ? 1 : 0 }}
        />
        {failure && (
          <Alert severity="error" sx={{ mt: 3 }}>
            {failure}
          </Alert>
        )}
      </DialogContent>
      <DialogActions sx={{ px: 6, pb: 4 }}>
        {mode === 'edit' && onDelete && (
          <Button color="error" onClick={onDelete} sx={{ mr: 'auto' }}>
            Delete Note
          </Button>
        )}
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={!canSave} onClick={() => void save()}>
          {mode === 'add' ? 'Save Note' : 'Update Note'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export function notePreview(text: string): string {
  return text.length > 100 ? `${text.slice(0, 100)}...` : text;
}

export interface DeleteAnnotationDialogProps {
  open: boolean;
  /** What is being deleted, capitalised ("Note", "Highlight", …). */
  kind?: string;
  /** The note's text, quoted under "Note content:"; marks without text leave it out. */
  text?: string;
  /** Where the mark is, for marks without text ("Page 3"). */
  detail?: string;
  busy: boolean;
  /** A failed delete, shown while the dialog stays open. */
  error?: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Confirmation before a note, or any other mark, is deleted for good. */
export function DeleteNoteDialog({ open, kind = 'Note', text, detail, busy, error, onConfirm, onCancel }: DeleteAnnotationDialogProps) {
  return (
    <Dialog open={open} onClose={onCancel} maxWidth="xs" fullWidth aria-labelledby="delete-note-title">
      <DialogTitle id="delete-note-title">{`Delete ${kind}?`}</DialogTitle>
      <DialogContent>
        <DialogContentText>{`Are you sure you want to delete this ${kind.toLowerCase()}?`}</DialogContentText>
        {text !== undefined && (
          <>
            <Typography variant="body2" sx={{ mt: 3, fontWeight: 600 }}>
              Note content:
            </Typography>
            <Typography variant="body2" color="text.secondary" sx={{ mt: 1, fontStyle: 'italic', wordBreak: 'break-word' }}>
              {`"${notePreview(text)}"`}
            </Typography>
          </>
        )}
        {text === undefined && detail && (
          <Typography variant="body2" color="text.secondary" sx={{ mt: 2 }}>
            {detail}
          </Typography>
        )}
        <Typography variant="body2" color="error" sx={{ mt: 3 }}>
          This action cannot be undone.
        </Typography>
        {error && (
          <Alert severity="error" sx={{ mt: 3 }}>
            {error}
          </Alert>
        )}
      </DialogContent>
      <DialogActions sx={{ px: 6, pb: 4 }}>
        <Button onClick={onCancel} disabled={busy}>
          Cancel
        </Button>
        <Button color="error" variant="contained" onClick={onConfirm} disabled={busy}>
          Delete
        </Button>
      </DialogActions>
    </Dialog>
  );
}
