import { useEffect, useRef, useState } from 'react';
import {
  Alert,
  Box,
  Button,
  Checkbox,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  FormControl,
  FormControlLabel,
  FormGroup,
  FormLabel,
  Radio,
  RadioGroup,
  Stack,
  Tooltip,
  Typography,
} from '@mui/material';
import { downloadBlob } from '../bridge';
import { comingSoon } from '../shell/ComingSoon';
import { exportAnnotations } from './api';
import {
  DEFAULT_EXPORT_OPTIONS,
  EXPORT_FORMATS,
  exportFailureMessage,
  exportRequest,
  notesOptionEnabled,
  PDF_EXPORT_NOTE,
  type ExportFormat,
  type ExportFormatInfo,
  type ExportOptions,
} from './exportOptions';

/** The dialog closes this long after the file was handed to the download. */
const CLOSE_AFTER_SUCCESS_MS = 500;

export interface ExportDialogProps {
  open: boolean;
  fileHash: string;
  fileName: string;
  onClose: () => void;
  /** Reports when an export starts and ends (the header's button reads "Exporting..." meanwhile). */
  onBusyChange?: (busy: boolean) => void;
}

function FormatLabel({ info }: { info: ExportFormatInfo }) {
  return (
    <Box sx={{ py: 1 }}>
      <Stack direction="row" spacing={1.5} alignItems="center">
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {info.label}
        </Typography>
        <Chip size="small" variant="outlined" label={info.extension} sx={{ height: 20, fontSize: 11 }} />
      </Stack>
      <Typography variant="caption" color="text.secondary" component="div">
        {info.description}
      </Typography>
    </Box>
  );
}

/** "Export Annotations": the open document's marks as Markdown, JSON or an annotated PDF. */
export function ExportDialog({ open, fileHash, fileName, onClose, onBusyChange }: ExportDialogProps) {
  const [format, setFormat] = useState<ExportFormat>('markdown');
  const [options, setOptions] = useState<ExportOptions>(DEFAULT_EXPORT_OPTIONS);
  const [exporting, setExporting] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const closeTimer = useRef<number | null>(null);
  const busyRef = useRef(onBusyChange);
  busyRef.current = onBusyChange;

  useEffect(() => {
    if (!open) return;
    setError(null);
    setDone(false);
  }, [open]);

  useEffect(
    () => () => {
      if (closeTimer.current !== null) window.clearTimeout(closeTimer.current);
    },
    [],
  );

  const setOption = (key: keyof ExportOptions, value: boolean) => setOptions((current) => ({ ...current, [key]: value }));

  const run = async () => {
    if (format === 'encrypted-zip' || exporting || done) return;
    setExporting(true);
    setError(null);
    busyRef.current?.(true);
    try {
      const file = await exportAnnotations(exportRequest({ fileHash, fileName }, format, options, new Date()));
      downloadBlob(file.blob, file.name);
      setDone(true);
      closeTimer.current = window.setTimeout(() => {
        closeTimer.current = null;
        onClose();
      }, CLOSE_AFTER_SUCCESS_MS);
    } catch (failure) {
      console.error('Export failed:', failure);
      setError(exportFailureMessage(failure));
    } finally {
      setExporting(false);
      busyRef.current?.(false);
    }
  };

  const busy = exporting || done;

  return (
    <Dialog open={open} onClose={busy ? undefined : onClose} fullWidth maxWidth="sm" aria-labelledby="export-dialog-title">
      <DialogTitle id="export-dialog-title">Export Annotations</DialogTitle>
      <DialogContent>
        <Typography variant="body2" color="text.secondary" noWrap title={fileName} sx={{ mb: 4 }}>
          {fileName}
        </Typography>
        <FormControl component="fieldset" fullWidth disabled={busy}>
          <FormLabel component="legend" sx={{ fontWeight: 700, mb: 1, color: 'text.primary' }}>
            Select Format
          </FormLabel>
          <RadioGroup value={format} onChange={(event) => setFormat(event.target.value as ExportFormat)}>
            {EXPORT_FORMATS.map((info) => {
              const control = (
                <FormControlLabel
                  key={info.key}
                  value={info.key}
                  disabled={!info.available || busy}
                  control={<Radio size="small" />}
                  label={<FormatLabel info={info} />}
                  sx={{
                    display: 'flex',
                    mx: 0,
                    mb: 1.5,
                    pr: 3,
                    border: 1,
                    borderRadius: 2,
                    borderColor: format === info.key ? 'primary.main' : 'divider',
                    bgcolor: format === info.key ? 'action.selected' : 'transparent',
                    alignItems: 'center',
                  }}
                />
              );
              // A disabled control takes no pointer events, so the tooltip sits on a wrapper.
              return info.available ? (
                control
              ) : (
                <Tooltip key={info.key} title={comingSoon('Encrypted ZIP export')} placement="top-start">
                  <Box component="span" tabIndex={0} sx={{ display: 'block', borderRadius: 2 }}>
                    {control}
                  </Box>
                </Tooltip>
              );
            })}
          </RadioGroup>
        </FormControl>
        <FormControl component="fieldset" fullWidth disabled={busy} sx={{ mt: 3 }}>
          <FormLabel component="legend" sx={{ fontWeight: 700, mb: 1, color: 'text.primary' }}>
            Export Options
          </FormLabel>
          <FormGroup>
            <FormControlLabel
              control={<Checkbox size="small" checked={options.includeHighlights} onChange={(event) => setOption('includeHighlights', event.target.checked)} />}
              label="Include highlights"
            />
            <FormControlLabel
              control={<Checkbox size="small" checked={options.includeNotes} onChange={(event) => setOption('includeNotes', event.target.checked)} />}
              label="Include notes"
              disabled={busy || !notesOptionEnabled(options)}
            />
            <FormControlLabel
              control={<Checkbox size="small" checked={options.includeSummary} onChange={(event) => setOption('includeSummary', event.target.checked)} />}
              label="Include document summary"
            />
            <FormControlLabel control={<Checkbox size="small" checked={false} />} label="Include AI conversations (coming soon)" disabled />
          </FormGroup>
        </FormControl>
        {format === 'pdf' && (
          <Alert severity="info" sx={{ mt: 3 }}>
            {PDF_EXPORT_NOTE}
          </Alert>
        )}
        {error && (
          <Alert severity="error" sx={{ mt: 3 }}>
            {error}
          </Alert>
        )}
      </DialogContent>
      <DialogActions sx={{ px: 6, pb: 4 }}>
        <Button onClick={onClose} disabled={busy}>
          Cancel
        </Button>
        <Button variant="contained" onClick={() => void run()} disabled={busy || format === 'encrypted-zip'}>
          {exporting ? 'Exporting...' : 'Export'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
