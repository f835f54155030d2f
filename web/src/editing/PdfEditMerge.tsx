import { useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import {
  Alert,
  Box,
  Button,
  Checkbox,
  Chip,
  CircularProgress,
  FormControlLabel,
  IconButton,
  List,
  ListItem,
  ListItemText,
  Radio,
  RadioGroup,
  Stack,
  Tooltip,
  Typography,
} from '@mui/material';
import { alpha } from '@mui/material/styles';
import ArrowDownwardIcon from '@mui/icons-material/ArrowDownward';
import ArrowUpwardIcon from '@mui/icons-material/ArrowUpward';
import CloudUploadIcon from '@mui/icons-material/CloudUpload';
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import DragIndicatorIcon from '@mui/icons-material/DragIndicator';
import { downloadBlob } from '../bridge';
import { describeFile, editor, type EditedDoc } from './api';
import {
  addedFileId,
  errorText,
  loadFailedMessage,
  mergeBlocker,
  mergedName,
  mergeInputs,
  mergeReadiness,
  moveEntry,
  pagesLabel,
  swapWithNeighbour,
  type MergeOrder,
} from './pageOps';
import { ACCENT, accentControl, controlLabel, SectionTitle, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

interface AddedFile {
  id: string;
  doc: EditedDoc;
}

const PDF_TYPE = 'application/pdf';

export function PdfEditMerge({ file, pageCount, onEdited }: EditToolProps) {
  const [added, setAdded] = useState<AddedFile[]>([]);
  const [include, setInclude] = useState(true);
  const [order, setOrder] = useState<MergeOrder>('current-first');
  const [dragging, setDragging] = useState<number | null>(null);
  const [dropHighlight, setDropHighlight] = useState(false);
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const input = useRef<HTMLInputElement>(null);

  const hasWorkingFile = file !== null;
  const included = include && hasWorkingFile;
  const totalPages = (included ? pageCount : 0) + added.reduce((sum, entry) => sum + entry.doc.pageCount, 0);
  const readiness = mergeReadiness({ hasWorkingFile, include, addedCount: added.length });

  const addFiles = async (files: File[]) => {
    if (files.length === 0) return;
    const problems: string[] = [];
    const pdfs = files.filter((f) => f.type === PDF_TYPE);
    if (pdfs.length < files.length) problems.push('Only PDF files are supported');
    setAdding(pdfs.length > 0);
    const loaded: AddedFile[] = [];
    for (const pdf of pdfs) {
      try {
        loaded.push({ id: addedFileId(pdf.name), doc: await describeFile(pdf) });
      } catch (reason) {
        console.warn('[merge] could not read an added file:', reason);
        problems.push(loadFailedMessage(pdf.name));
      }
    }
    setAdding(false);
    if (loaded.length) setAdded((list) => [...list, ...loaded]);
    setError(problems.length ? problems.join('\n') : null);
  };

  const merge = () =>
    runOnce(async () => {
      const blocker = mergeBlocker({ hasWorkingFile, include, addedCount: added.length });
      if (blocker) {
        setError(blocker);
        return;
      }
      setError(null);
      try {
        const inputs = mergeInputs(order, included ? file.blob : null, added.map((entry) => entry.doc.blob));
        const merged = await editor.merge(inputs, mergedName(file?.name ?? null));
        downloadBlob(merged.blob, merged.name);
        await onEdited(merged);
        // The added files are part of the working copy now; merging them again would double them.
        setAdded([]);
      } catch (reason) {
        console.error('Merge failed:', reason);
        setError(errorText(reason, 'Failed to merge PDFs. Please try again.'));
      }
    });

  const onZoneDrop = (event: DragEvent) => {
    event.preventDefault();
    setDropHighlight(false);
    if (dragging !== null) return;
    void addFiles(Array.from(event.dataTransfer.files));
  };

  const onZoneKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      input.current?.click();
    }
  };

  return (
    <Stack spacing={3}>
      <Box>
        <SectionTitle>Base Document</SectionTitle>
        {file ? (
          <Stack direction="row" alignItems="center" spacing={2} sx={{ p: 2, borderRadius: 2, border: 1, borderColor: 'divider' }}>
            <Box sx={{ flex: 1, minWidth: 0 }}>
              <Typography variant="body2" noWrap title={file.name} sx={{ fontWeight: 600 }}>
                {file.name}
              </Typography>
              <Typography variant="caption" color="text.secondary">
                {pagesLabel(pageCount)}
              </Typography>
            </Box>
            <FormControlLabel
              control={<Checkbox checked={include} onChange={(event) => setInclude(event.target.checked)} sx={accentControl} />}
              label="Include"
            />
          </Stack>
        ) : (
          <Alert severity="info">No document currently loaded</Alert>
        )}
      </Box>

      <Box>
        <SectionTitle>Add PDFs to Merge</SectionTitle>
        <Box
          role="button"
          tabIndex={0}
          aria-label="Add PDF files to merge"
          onClick={() => input.current?.click()}
          onKeyDown={onZoneKey}
          onDragOver={(event) => {
            event.preventDefault();
            if (dragging === null) setDropHighlight(true);
          }}
          onDragLeave={() => setDropHighlight(false)}
          onDrop={onZoneDrop}
          sx={{
            p: 3,
            textAlign: 'center',
            cursor: 'pointer',
            borderRadius: 2,
            border: '2px dashed',
            borderColor: dropHighlight ? ACCENT : 'divider',
            bgcolor: dropHighlight ? alpha(ACCENT, 0.08) : 'transparent',
            transition: 'border-color 120ms, background-color 120ms',
            '&:hover, &:focus-visible': { borderColor: ACCENT, outline: 'none' },
          }}
        >
          {adding ? <CircularProgress size={28} /> : <CloudUploadIcon sx={{ fontSize: 32, color: dropHighlight ? ACCENT : 'text.secondary' }} />}
          <Typography variant="body2" sx={{ fontWeight: 600, mt: 1 }}>
            Drag & drop PDF files here
          </Typography>
          <Typography variant="caption" color="text.secondary">
            or click to browse
          </Typography>
        </Box>
        <input
          ref={input}
          type="file"
          accept={PDF_TYPE}
          multiple
          hidden
          data-testid="merge-file-input"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            // Cleared so the same file can be added again.
            event.target.value = '';
            void addFiles(files);
          }}
        />
        {added.length > 0 && (
          <List dense aria-label="Files to merge" sx={{ mt: 1.5, border: 1, borderColor: 'divider', borderRadius: 2, py: 0 }}>
            {added.map((entry, index) => (
              <ListItem
                key={entry.id}
                draggable
                divider={index < added.length - 1}
                onDragStart={(event) => {
                  event.dataTransfer.effectAllowed = 'move';
                  setDragging(index);
                }}
                onDragOver={(event) => {
                  event.preventDefault();
                  if (dragging === null || dragging === index) return;
                  setAdded((list) => moveEntry(list, dragging, index));
                  setDragging(index);
                }}
                onDragEnd={() => setDragging(null)}
                sx={{ opacity: dragging === index ? 0.5 : 1, cursor: 'grab', pr: 16 }}
                secondaryAction={
                  <Stack direction="row" spacing={0.5}>
                    <Tooltip title="Move up">
                      <span>
                        <IconButton size="small" aria-label={`Move ${entry.doc.name} up`} disabled={index === 0} onClick={() => setAdded((list) => swapWithNeighbour(list, index, -1))}>
                          <ArrowUpwardIcon fontSize="small" />
                        </IconButton>
                      </span>
                    </Tooltip>
                    <Tooltip title="Move down">
                      <span>
                        <IconButton
                          size="small"
                          aria-label={`Move ${entry.doc.name} down`}
                          disabled={index === added.length - 1}
                          onClick={() => setAdded((list) => swapWithNeighbour(list, index, 1))}
                        >
                          <ArrowDownwardIcon fontSize="small" />
                        </IconButton>
                      </span>
                    </Tooltip>
                    <Tooltip title="Remove">
                      <IconButton size="small" aria-label={`Remove ${entry.doc.name}`} onClick={() => setAdded((list) => list.filter((e) => e.id !== entry.id))}>
                        <DeleteOutlineIcon fontSize="small" />
                      </IconButton>
                    </Tooltip>
                  </Stack>
                }
              >
                <DragIndicatorIcon fontSize="small" sx={{ color: 'text.disabled', mr: 1 }} />
                <ListItemText
                  primary={entry.doc.name}
                  secondary={pagesLabel(entry.doc.pageCount)}
                  slotProps={{ primary: { noWrap: true, title: entry.doc.name } }}
                />
              </ListItem>
            ))}
          </List>
        )}
      </Box>

      <Box>
        <SectionTitle>Merge Options</SectionTitle>
        <Typography variant="body2" color="text.secondary" id="merge-order-label" sx={{ mb: 0.5 }}>
          Merge Order
        </Typography>
        <RadioGroup aria-labelledby="merge-order-label" value={order} onChange={(event) => setOrder(event.target.value as MergeOrder)}>
          <FormControlLabel slotProps={controlLabel} value="current-first" disabled={!included} control={<Radio size="small" sx={accentControl} />} label="Current document first, then added files" />
          <FormControlLabel slotProps={controlLabel} value="added-first" disabled={!included} control={<Radio size="small" sx={accentControl} />} label="Added files first, then current document" />
        </RadioGroup>
      </Box>

      <Stack direction="row" alignItems="center" justifyContent="space-between" sx={{ p: 2, borderRadius: 2, bgcolor: alpha(ACCENT, 0.08) }}>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          Total Pages in Merged PDF
        </Typography>
        <Chip size="small" label={pagesLabel(totalPages)} sx={{ bgcolor: ACCENT, color: '#fff', fontWeight: 700 }} />
      </Stack>

      <Box>
        <Button
          fullWidth
          variant="contained"
          disabled={!readiness.enabled || busy || adding}
          onClick={() => void merge()}
          startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
          sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' } }}
        >
          {busy ? 'Merging PDFs...' : 'Merge PDFs'}
        </Button>
        {readiness.hint && (
          <Typography variant="caption" color="text.secondary" sx={{ display: 'block', mt: 1, textAlign: 'center' }}>
            {readiness.hint}
          </Typography>
        )}
        <ToolMessages error={error} onCloseError={() => setError(null)} />
      </Box>
    </Stack>
  );
}
