import { useEffect, useState } from 'react';
import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, Typography } from '@mui/material';
import WarningAmberIcon from '@mui/icons-material/WarningAmber';
import { storageAccounting, type LocalDataSummary } from './api';
import { summaryWithin } from './dataWipe';

export interface DeleteDataDialogProps {
  open: boolean;
  deleting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** "Delete All My Data": what will go, then the wipe. */
export function DeleteDataDialog({ open, deleting, onCancel, onConfirm }: DeleteDataDialogProps) {
  const [summary, setSummary] = useState<LocalDataSummary | null>(null);

  useEffect(() => {
    if (!open) return;
    let live = true;
    setSummary(null);
    void summaryWithin(storageAccounting.dataSummary()).then((counts) => live && setSummary(counts));
    return () => {
      live = false;
    };
  }, [open]);

  const count = (value: number | undefined) => (value === undefined ? <CircularProgress size={10} sx={{ mx: 0.5 }} /> : value);

  return (
    <Dialog open={open} onClose={deleting ? undefined : onCancel} maxWidth="sm" fullWidth aria-labelledby="delete-data-title">
      <DialogTitle id="delete-data-title" sx={{ display: 'flex', alignItems: 'center', gap: 2, color: 'error.main' }}>
        <WarningAmberIcon />
        Delete All My Data
      </DialogTitle>
      <DialogContent>
        <Typography>This will permanently delete ALL your data from this device, including:</Typography>
        <Box component="ul" sx={{ listStyle: 'none', pl: 2, my: 3, '& li': { py: 0.5 } }}>
          <li>
            • {count(summary?.totalAnnotations)} saved annotations and highlights
          </li>
          <li>
            • {count(summary?.cachedDocuments)} cached documents and summaries
          </li>
          <li>• API keys and settings</li>
          <li>• Your sign-in session (you&apos;ll be signed out)</li>
          <li>• All other local storage data</li>
        </Box>
        <Typography color="error">
          <strong>This action cannot be undone!</strong> Make sure to export your PDFs and annotations first if you want to keep them.
        </Typography>
      </DialogContent>
      <DialogActions sx={{ px: 6, pb: 4 }}>
        <Button onClick={onCancel} disabled={deleting}>
          Cancel
        </Button>
        <Button
          color="error"
          variant="contained"
          onClick={onConfirm}
          disabled={deleting}
          startIcon={deleting ? <CircularProgress size={16} color="inherit" /> : undefined}
        >
          {deleting ? 'Deleting...' : 'Delete Everything'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
