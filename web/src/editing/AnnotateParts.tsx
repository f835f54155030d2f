import { useState } from 'react';
import {
  Box,
  Button,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  IconButton,
  List,
  ListItem,
  ListItemText,
  Slider,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { NOTE_COLORS, noteColor, PEN_COLORS, type MarkHistory, type NoteColor, type ScreenNote } from './annotateState';

const CHOSEN_PEN_BORDER = '#667eea';

function Swatch({ label, color, border, chosen, onClick }: { label: string; color: string; border: string; chosen: boolean; onClick: () => void }) {
  return (
    <Tooltip title={label}>
      <Box
        component="button"
        type="button"
        aria-label={label}
        aria-pressed={chosen}
        onClick={onClick}
        sx={{ width: 24, height: 24, borderRadius: '50%', bgcolor: color, cursor: 'pointer', p: 0, border: chosen ? `2px solid ${border}` : '1px solid #ccc' }}
      />
    </Tooltip>
  );
}

export function NoteSwatches({ value, onChange }: { value: NoteColor; onChange: (c: NoteColor) => void }) {
  return (
    <Stack direction="row" spacing={1} alignItems="center">
      <Typography variant="body2">Color:</Typography>
      {NOTE_COLORS.map((c) => (
        <Swatch key={c.value} label={c.name} color={c.background} border={c.border} chosen={value === c.value} onClick={() => onChange(c.value)} />
      ))}
    </Stack>
  );
}

export function PenChoices({ color, thickness, onColor, onThickness }: { color: string; thickness: number; onColor: (c: string) => void; onThickness: (n: number) => void }) {
  return (
    <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
      <Typography variant="body2">Color:</Typography>
      {PEN_COLORS.map((c) => (
        <Swatch key={c.value} label={c.name} color={c.value} border={CHOSEN_PEN_BORDER} chosen={color === c.value} onClick={() => onColor(c.value)} />
      ))}
      <Typography variant="body2" sx={{ ml: 2 }}>
        Thickness:
      </Typography>
      <Slider aria-label="Thickness" min={1} max={10} step={1} value={thickness} onChange={(_, v) => onThickness(v as number)} sx={{ width: 120 }} />
      <Typography variant="body2">{thickness}px</Typography>
    </Stack>
  );
}

/** A note on the page: coloured box, its text (or a hint), a delete button. */
export function NoteBox({
  note,
  k,
  onPointerDown,
  onEdit,
  onDelete,
}: {
  note: ScreenNote;
  k: number;
  onPointerDown: (event: React.PointerEvent<HTMLElement>) => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const color = noteColor(note.color);
  return (
    <Box
      data-testid="sticky-note"
      onPointerDown={onPointerDown}
      onDoubleClick={onEdit}
      onClick={(event) => event.stopPropagation()}
      sx={{
        position: 'absolute',
        left: note.x * k,
        top: note.y * k,
        width: note.width * k,
        height: note.height * k,
        bgcolor: color.background,
        border: `1px solid ${color.border}`,
        borderRadius: 0.5,
        p: 0.5,
        boxSizing: 'border-box',
        overflow: 'hidden',
        fontSize: 10,
        cursor: 'move',
        whiteSpace: 'pre-wrap',
        wordBreak: 'break-word',
      }}
    >
      {note.text || '(double-click to edit)'}
      <IconButton
        size="small"
        aria-label="Delete note"
        onPointerDown={(event) => event.stopPropagation()}
        onClick={(event) => {
          event.stopPropagation();
          onDelete();
        }}
        sx={{ position: 'absolute', top: 0, right: 0, p: 0.1 }}
      >
        <CloseIcon sx={{ fontSize: 12 }} />
      </IconButton>
    </Box>
  );
}

export function NoteEditorDialog({ note, onSave, onCancel }: { note: ScreenNote | null; onSave: (text: string) => void; onCancel: (typed: string) => void }) {
  const [text, setText] = useState('');
  const [shownId, setShownId] = useState<string | null>(null);
  if (note && note.id !== shownId) {
    setShownId(note.id);
    setText(note.text);
  }
  return (
    <Dialog open={note !== null} onClose={() => onCancel(text)} fullWidth maxWidth="xs">
      <DialogTitle>Edit Sticky Note</DialogTitle>
      <DialogContent>
        <TextField autoFocus fullWidth multiline rows={3} placeholder="Enter note text..." value={text} onChange={(event) => setText(event.target.value)} sx={{ mt: 1 }} />
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onCancel(text)}>Cancel</Button>
        <Button variant="contained" onClick={() => onSave(text)}>
          Save
        </Button>
      </DialogActions>
    </Dialog>
  );
}

/** Every note and drawing of every page, each with a delete button. */
export function MarkList({ history, onDelete }: { history: MarkHistory; onDelete: (id: string) => void }) {
  if (history.notes.length === 0 && history.paths.length === 0) return null;
  const item = (id: string, primary: string, secondary: string, label: string) => (
    <ListItem
      key={id}
      secondaryAction={
        <IconButton edge="end" size="small" aria-label={label} onClick={() => onDelete(id)}>
          <CloseIcon fontSize="small" />
        </IconButton>
      }
    >
      <ListItemText primary={primary} secondary={secondary} />
    </ListItem>
  );
  return (
    <List dense aria-label="Annotations" sx={{ maxHeight: 150, overflow: 'auto', border: 1, borderColor: 'divider', borderRadius: 1 }}>
      {history.notes.map((n, i) => item(n.id, `Sticky ${i + 1}`, `Page ${n.page} • ${n.text || '(empty)'}`, `Delete sticky ${i + 1}`))}
      {history.paths.map((p, i) => item(p.id, `Drawing ${i + 1}`, `Page ${p.page} • ${p.points.length} points`, `Delete drawing ${i + 1}`))}
    </List>
  );
}
