import { useEffect, useState, type ReactNode } from 'react';
import {
  Alert,
  Box,
  Button,
  CircularProgress,
  FormControl,
  FormControlLabel,
  FormLabel,
  List,
  ListItemButton,
  ListItemIcon,
  ListItemText,
  Radio,
  RadioGroup,
  Stack,
  TextField,
  ToggleButton,
  ToggleButtonGroup,
  Typography,
} from '@mui/material';
import ArrowBackIcon from '@mui/icons-material/ArrowBack';
import CompressIcon from '@mui/icons-material/Compress';
import ContentCopyIcon from '@mui/icons-material/ContentCopy';
import NoteAddIcon from '@mui/icons-material/NoteAdd';
import RotateRightIcon from '@mui/icons-material/RotateRight';
import { downloadBlob } from '../bridge';
import { editor, type EditedDoc } from './api';
import {
  baseName,
  clampCount,
  clampPage,
  compressedText,
  errorText,
  formatSize,
  insertIndex,
  rotateResult,
  type InsertPosition,
  type RotateAngle,
  type RotateScope,
} from './pageOps';
import { sizeTools } from './sizeApi';
import { sizeChangeText } from './sizeReduction';
import { ACCENT, accentControl, controlLabel, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

type SubTool = 'blank' | 'duplicate' | 'compress' | 'rotate';

const ANGLES: { value: RotateAngle; label: string }[] = [
  { value: 90, label: '90° Clockwise' },
  { value: 180, label: '180°' },
  { value: 270, label: '270° Clockwise' },
];

function NumberField({ label, value, onChange, max }: { label: string; value: number; onChange: (text: string) => void; max: number }) {
  return (
    <TextField
      label={label}
      type="number"
      size="small"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      slotProps={{ htmlInput: { min: 1, max } }}
      sx={{ width: 160 }}
    />
  );
}

/** A page outline before and after the turn. */
function RotationPicture({ angle }: { angle: RotateAngle }) {
  const page = (turn: number, label: string) => (
    <Stack alignItems="center" spacing={0.5}>
      <Box sx={{ width: 64, height: 64, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
        <Box
          sx={{
            width: 36,
            height: 48,
            border: 2,
            borderColor: turn ? ACCENT : 'text.secondary',
            borderRadius: 0.5,
            bgcolor: 'background.paper',
            transform: `rotate(${turn}deg)`,
            transition: 'transform 200ms',
            position: 'relative',
          }}
        >
          <Box sx={{ position: 'absolute', top: 5, left: 5, right: 12, height: 3, bgcolor: turn ? ACCENT : 'text.secondary', borderRadius: 1 }} />
          <Box sx={{ position: 'absolute', top: 12, left: 5, right: 8, height: 2, bgcolor: 'divider', borderRadius: 1 }} />
          <Box sx={{ position: 'absolute', top: 17, left: 5, right: 8, height: 2, bgcolor: 'divider', borderRadius: 1 }} />
        </Box>
      </Box>
      <Typography variant="caption" color="text.secondary">
        {label}
      </Typography>
    </Stack>
  );
  return (
    <Stack direction="row" spacing={3} alignItems="center" justifyContent="center" aria-hidden="true">
      {page(0, 'Before')}
      <Typography color="text.secondary">→</Typography>
      {page(angle, 'After')}
    </Stack>
  );
}

export function PdfEditPageTools({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [tool, setTool] = useState<SubTool | null>(null);
  const [insertCount, setInsertCount] = useState(1);
  const [insertPosition, setInsertPosition] = useState<InsertPosition>('after');
  const [insertPage, setInsertPage] = useState(() => clampPage(currentPage, pageCount));
  const [duplicatePage, setDuplicatePage] = useState(() => clampPage(currentPage, pageCount));
  const [copies, setCopies] = useState(1);
  const [angle, setAngle] = useState<RotateAngle>(90);
  const [scope, setScope] = useState<RotateScope>('selected');
  const [rotatePage, setRotatePage] = useState(() => clampPage(currentPage, pageCount));
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();

  // A shorter working copy lowers the page choices that now point past its end.
  useEffect(() => {
    const lower = (page: number) => Math.min(page, Math.max(1, pageCount));
    setInsertPage(lower);
    setDuplicatePage(lower);
    setRotatePage(lower);
  }, [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const base = baseName(file.name);

  /** Downloads a result, makes it the working copy and says what was done. */
  const finish = async (result: EditedDoc, name: string, message: string) => {
    downloadBlob(result.blob, name);
    await onEdited(result);
    setSuccess(message);
  };

  const attempt = (task: () => Promise<void>, logLine: string, fallback: string) =>
    runOnce(async () => {
      setError(null);
      setSuccess(null);
      try {
        await task();
      } catch (reason) {
        console.error(logLine, reason);
        setError(errorText(reason, fallback));
      }
    });

  const insert = () =>
    attempt(
      async () => {
        const name = `${base}_with_blank.pdf`;
        const result = await editor.insertBlankPages(file.blob, insertIndex(insertPage, insertPosition), insertCount, name);
        await finish(result, name, `Added ${insertCount} blank page(s)`);
      },
      'Failed to insert blank pages:',
      'Failed to insert blank pages',
    );

  const duplicate = () =>
    attempt(
      async () => {
        const name = `${base}_duplicated.pdf`;
        const result = await editor.duplicatePages(file.blob, [duplicatePage], copies, name);
        await finish(result, name, `Duplicated page ${duplicatePage} (${copies}x)`);
      },
      'Failed to duplicate page:',
      'Failed to duplicate page',
    );

  const compress = () =>
    attempt(
      async () => {
        const name = `${base}_compressed.pdf`;
        const result = await sizeTools.compress(file.blob, name);
        if (!result.document) {
          // Not offered: the working copy stays as it is.
          const { sizes, change } = sizeChangeText(result.originalBytes, result.newBytes);
          setError(`${sizes}${change}`);
          return;
        }
        await finish(result.document, name, compressedText(result.originalBytes, result.newBytes));
      },
      'Failed to compress PDF:',
      'Failed to compress PDF',
    );

  const rotate = () =>
    attempt(
      async () => {
        const { name, success: message } = rotateResult(file.name, angle, scope, rotatePage);
        const result = await editor.rotatePages(file.blob, angle, scope === 'all' ? undefined : [rotatePage], name);
        await finish(result, name, message);
      },
      'Failed to rotate pages:',
      'Failed to rotate pages',
    );

  const open = (next: SubTool | null) => {
    setTool(next);
    setError(null);
    setSuccess(null);
  };

  const runButton = (label: string, busyLabel: string, onClick: () => void) => (
    <Button
      variant="contained"
      disabled={busy}
      onClick={onClick}
      startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
      sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' }, alignSelf: 'flex-start' }}
    >
      {busy ? busyLabel : label}
    </Button>
  );

  const panel = (title: string, body: ReactNode) => (
    <Stack spacing={2.5}>
      <Stack direction="row" alignItems="center" spacing={1}>
        <Button size="small" startIcon={<ArrowBackIcon />} onClick={() => open(null)} disabled={busy}>
          Back
        </Button>
        <Typography component="h3" variant="subtitle1" sx={{ fontWeight: 700 }}>
          {title}
        </Typography>
      </Stack>
      {body}
      <ToolMessages error={error} success={success} onCloseError={() => setError(null)} onCloseSuccess={() => setSuccess(null)} />
    </Stack>
  );

  if (tool === 'blank') {
    return panel(
      'Insert Blank Pages',
      <>
        <NumberField label="Number of pages" value={insertCount} max={10} onChange={(v) => setInsertCount(clampCount(v))} />
        <FormControl>
          <FormLabel id="insert-position-label">Position</FormLabel>
          <RadioGroup row aria-labelledby="insert-position-label" value={insertPosition} onChange={(e) => setInsertPosition(e.target.value as InsertPosition)}>
            <FormControlLabel slotProps={controlLabel} value="before" control={<Radio size="small" sx={accentControl} />} label="Before" />
            <FormControlLabel slotProps={controlLabel} value="after" control={<Radio size="small" sx={accentControl} />} label="After" />
          </RadioGroup>
        </FormControl>
        <NumberField label="Page" value={insertPage} max={pageCount} onChange={(v) => setInsertPage(clampPage(v, pageCount))} />
        {runButton('Insert & Download', 'Inserting...', () => void insert())}
      </>,
    );
  }

  if (tool === 'duplicate') {
    return panel(
      'Duplicate Pages',
      <>
        <NumberField label="Page" value={duplicatePage} max={pageCount} onChange={(v) => setDuplicatePage(clampPage(v, pageCount))} />
        <NumberField label="Number of copies" value={copies} max={10} onChange={(v) => setCopies(clampCount(v))} />
        {runButton('Duplicate & Download', 'Duplicating...', () => void duplicate())}
      </>,
    );
  }

  if (tool === 'compress') {
    return panel(
      'Compress PDF',
      <>
        <Alert severity="info">
          <Typography variant="body2" sx={{ fontWeight: 600 }}>{`Current file size: ${formatSize(file.size)}`}</Typography>
          <Typography variant="body2">Compression removes unused objects and optimizes structure. Results vary by PDF.</Typography>
        </Alert>
        {runButton('Compress & Download', 'Compressing...', () => void compress())}
      </>,
    );
  }

  if (tool === 'rotate') {
    return panel(
      'Rotate Pages',
      <>
        <FormControl>
          <FormLabel id="rotate-angle-label" sx={{ mb: 1 }}>
            Rotation
          </FormLabel>
          <ToggleButtonGroup
            exclusive
            size="small"
            aria-labelledby="rotate-angle-label"
            value={angle}
            onChange={(_, value: RotateAngle | null) => value && setAngle(value)}
          >
            {ANGLES.map(({ value, label }) => (
              <ToggleButton key={value} value={value}>
                {label}
              </ToggleButton>
            ))}
          </ToggleButtonGroup>
        </FormControl>
        <FormControl>
          <FormLabel id="rotate-scope-label">Apply to</FormLabel>
          <RadioGroup row aria-labelledby="rotate-scope-label" value={scope} onChange={(e) => setScope(e.target.value as RotateScope)}>
            <FormControlLabel slotProps={controlLabel} value="selected" control={<Radio size="small" sx={accentControl} />} label="Selected Page" />
            <FormControlLabel slotProps={controlLabel} value="all" control={<Radio size="small" sx={accentControl} />} label="All Pages" />
          </RadioGroup>
        </FormControl>
        {scope === 'selected' && <NumberField label="Page" value={rotatePage} max={pageCount} onChange={(v) => setRotatePage(clampPage(v, pageCount))} />}
        <RotationPicture angle={angle} />
        <Alert severity="info">
          {scope === 'all' ? `All ${pageCount} pages will be rotated ${angle}° clockwise.` : `Page ${rotatePage} will be rotated ${angle}° clockwise.`}
        </Alert>
        {runButton('Rotate & Download', 'Rotating...', () => void rotate())}
      </>,
    );
  }

  const entries: { id: SubTool; title: string; detail: string; icon: ReactNode }[] = [
    { id: 'blank', title: 'Insert Blank Pages', detail: 'Add empty pages before or after any page', icon: <NoteAddIcon /> },
    { id: 'duplicate', title: 'Duplicate Pages', detail: 'Create copies of a page', icon: <ContentCopyIcon /> },
    { id: 'compress', title: 'Compress PDF', detail: `Current size: ${formatSize(file.size)}`, icon: <CompressIcon /> },
    { id: 'rotate', title: 'Rotate Pages', detail: 'Rotate selected or all pages (90, 180, 270 degrees)', icon: <RotateRightIcon /> },
  ];

  return (
    <Box>
      <Typography variant="body2" color="text.secondary" sx={{ mb: 1 }}>
        Select a page tool:
      </Typography>
      <List disablePadding sx={{ display: 'grid', gap: 1 }}>
        {entries.map((entry) => (
          <ListItemButton
            key={entry.id}
            onClick={() => open(entry.id)}
            sx={{ border: 1, borderColor: 'divider', borderRadius: 2, '&:hover': { borderColor: ACCENT } }}
          >
            <ListItemIcon sx={{ color: ACCENT, minWidth: 40 }}>{entry.icon}</ListItemIcon>
            <ListItemText primary={entry.title} secondary={entry.detail} slotProps={{ primary: { sx: { fontWeight: 600 } } }} />
          </ListItemButton>
        ))}
      </List>
    </Box>
  );
}
