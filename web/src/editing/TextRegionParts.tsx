import {
  Alert,
  Box,
  Button,
  FormControl,
  IconButton,
  InputLabel,
  List,
  ListItem,
  ListItemText,
  ListSubheader,
  MenuItem,
  Select,
  Slider,
  Stack,
  TextField,
  Typography,
} from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { ACCENT, BusyButton } from './ToolParts';
import { FONT_CHOICES, queueRowText, screenFont, type QueuedEdit, type RegionReading } from './textRegion';

/** What the model read, the edit field, font and size, and "Add Edit". */
export function ReadingPanel({
  reading,
  editText,
  font,
  fontSize,
  onEditText,
  onFont,
  onFontSize,
  onAdd,
}: {
  reading: RegionReading;
  editText: string;
  font: string;
  fontSize: number;
  onEditText: (text: string) => void;
  onFont: (font: string) => void;
  onFontSize: (size: number) => void;
  onAdd: () => void;
}) {
  const standard = FONT_CHOICES.filter((f) => f.standard);
  const named = FONT_CHOICES.filter((f) => !f.standard);
  return (
    <Stack spacing={1.5} data-testid="text-region-reading">
      <Typography variant="body2">
        <strong>AI detected:</strong> {reading.font} font, ~{reading.fontSize}pt size
      </Typography>
      <Box>
        <Typography variant="caption" color="text.secondary">
          Original text (detected by AI):
        </Typography>
        <Typography variant="body2" sx={{ whiteSpace: 'pre-wrap', p: 1, bgcolor: 'action.hover', borderRadius: 1 }}>
          {reading.text}
        </Typography>
      </Box>
      <TextField
        label="Edit text:"
        multiline
        minRows={3}
        placeholder="Enter replacement text"
        value={editText}
        onChange={(event) => onEditText(event.target.value)}
        slotProps={{ htmlInput: { style: { fontFamily: screenFont(font) } } }}
      />
      <FormControl size="small">
        <InputLabel id="text-region-font">Font</InputLabel>
        <Select labelId="text-region-font" label="Font" value={font} onChange={(event) => onFont(String(event.target.value))}>
          <ListSubheader>Standard Fonts (Built-in)</ListSubheader>
          {standard.map((f) => (
            <MenuItem key={f.value} value={f.value} sx={{ fontFamily: screenFont(f.value) }}>
              {f.label}
            </MenuItem>
          ))}
          <ListSubheader>Google Fonts (Downloaded)</ListSubheader>
          {named.map((f) => (
            <MenuItem key={f.value} value={f.value} sx={{ fontFamily: screenFont(f.value) }}>
              {f.label}
            </MenuItem>
          ))}
        </Select>
      </FormControl>
      <Box>
        <Typography variant="body2">Font Size: {fontSize}pt</Typography>
        <Slider min={6} max={72} step={1} value={fontSize} onChange={(_, v) => onFontSize(v as number)} aria-label="Font Size" />
      </Box>
      <Button variant="contained" onClick={onAdd} sx={{ bgcolor: ACCENT }}>
        Add Edit
      </Button>
    </Stack>
  );
}

export function EditQueue({
  queue,
  busy,
  onRemove,
  onClear,
  onApply,
  applyLabel,
}: {
  queue: readonly QueuedEdit[];
  busy: boolean;
  onRemove: (id: string) => void;
  onClear: () => void;
  onApply: () => void;
  applyLabel: string;
}) {
  if (queue.length === 0) return null;
  return (
    <Stack spacing={1}>
      <Stack direction="row" alignItems="center" justifyContent="space-between">
        <Typography variant="subtitle2">Queued Edits ({queue.length})</Typography>
        <Button size="small" color="error" onClick={onClear}>
          Clear All
        </Button>
      </Stack>
      <List dense aria-label="Queued Edits" sx={{ border: 1, borderColor: 'divider', borderRadius: 1, maxHeight: 180, overflow: 'auto' }}>
        {queue.map((edit, i) => (
          <ListItem
            key={edit.id}
            secondaryAction={
              <IconButton edge="end" size="small" aria-label={`Delete edit ${i + 1}`} onClick={() => onRemove(edit.id)}>
                <CloseIcon fontSize="small" />
              </IconButton>
            }
          >
            <ListItemText primary={`Edit ${i + 1} — Page ${edit.page}`} secondary={queueRowText(edit)} />
          </ListItem>
        ))}
      </List>
      <BusyButton fullWidth disabled={busy} onClick={onApply} busy={busy} busyLabel="Applying Edits..." sx={{ bgcolor: ACCENT, fontWeight: 700 }}>
        {applyLabel}
      </BusyButton>
    </Stack>
  );
}

export function HowItWorks() {
  return (
    <Alert severity="info">
      <strong>How it works:</strong> Draw a rectangle around text to edit — AI reads it automatically. Edit the text, then click{' '}
      <strong>Add Edit</strong> to queue it. You can add multiple edits across pages before downloading.
    </Alert>
  );
}

export function EditTextSuggestion({ onTry, onClose }: { onTry: () => void; onClose: () => void }) {
  return (
    <Alert
      severity="info"
      onClose={onClose}
      action={
        <Button size="small" onClick={onTry}>
          Try Edit Text (Beta)
        </Button>
      }
    >
      This page has selectable text. <strong>Edit Text (Beta)</strong> can edit it in-place using the original font — results stay searchable
      and look indistinguishable from the source. Edit Region (this tab) stays available as the universal fallback.
    </Alert>
  );
}

/** A queued edit on the page: white box with its new text and a delete button. */
export function QueuedBox({
  edit,
  box,
  scale,
  onRemove,
}: {
  edit: QueuedEdit;
  box: { x: number; y: number; width: number; height: number };
  scale: number;
  onRemove: () => void;
}) {
  return (
    <Box
      data-testid="text-region-queued"
      sx={{
        position: 'absolute',
        left: box.x,
        top: box.y,
        width: box.width,
        height: box.height,
        bgcolor: 'rgba(255,255,255,0.92)',
        border: `1px solid ${ACCENT}`,
        overflow: 'hidden',
        fontFamily: screenFont(edit.fontFamily),
        fontSize: 0.75 * edit.fontSize * scale,
        lineHeight: 1.2,
        whiteSpace: 'pre-wrap',
        color: '#000',
      }}
    >
      {edit.editedText}
      <IconButton
        size="small"
        aria-label="Delete queued edit"
        onPointerDown={(event) => event.stopPropagation()}
        onClick={onRemove}
        sx={{ position: 'absolute', top: 0, right: 0, p: 0.25 }}
      >
        <CloseIcon sx={{ fontSize: 14 }} />
      </IconButton>
    </Box>
  );
}
