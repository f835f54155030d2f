import { useCallback, useEffect, useState } from 'react';
import {
  Alert,
  Box,
  Button,
  CircularProgress,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  IconButton,
  LinearProgress,
  List,
  ListItem,
  Snackbar,
  Stack,
  Tooltip,
  Typography,
} from '@mui/material';
import DeleteIcon from '@mui/icons-material/Delete';
import { formatBytes, storageAccounting, type DocumentStorageEntry, type StorageTotal } from './api';

const WARNING_PERCENT = 90;

function accessed(value: string | number): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? 'unknown' : date.toLocaleString();
}

/** Developer view of what the library stores per document, with per-document deletion. */
export function StorageQuotasDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [total, setTotal] = useState<StorageTotal | null>(null);
  const [entries, setEntries] = useState<DocumentStorageEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [deleteFailed, setDeleteFailed] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    setFailed(false);
    try {
      const quotas = await storageAccounting.quotas();
      setTotal(quotas.total);
      setEntries(quotas.documents);
    } catch (error) {
      console.error('Failed to load storage data:', error);
      setFailed(true);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (open) void load();
  }, [open, load]);

  const remove = async (fileHash: string) => {
    setDeleting(fileHash);
    try {
      await storageAccounting.deleteDocument(fileHash);
      await load();
    } catch (error) {
      console.error('Failed to delete document:', error);
      setDeleteFailed(true);
    } finally {
      setDeleting(null);
    }
  };

  const percentage = total?.percentage ?? 0;
  const high = percentage >= WARNING_PERCENT;

  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="sm" aria-labelledby="storage-quotas-title">
      <DialogTitle id="storage-quotas-title">Storage Quotas</DialogTitle>
      <DialogContent dividers>
        {failed && (
          <Alert severity="error" sx={{ mb: 3 }}>
            Failed to load storage data. Please try again.
          </Alert>
        )}
        {loading && total === null ? (
          <Stack alignItems="center" sx={{ py: 8 }}>
            <CircularProgress size={28} />
          </Stack>
        ) : (
          total && (
            <>
              <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
                Total Storage
              </Typography>
              <Typography variant="body2" sx={{ mt: 1 }}>
                {formatBytes(total.used)} / 1 GB
              </Typography>
              <LinearProgress
                variant="determinate"
                value={Math.min(100, percentage)}
                color={high ? 'error' : 'success'}
                aria-label="Storage used"
                sx={{ mt: 2, height: 8, borderRadius: 4 }}
              />
              <Typography variant="caption" color="text.secondary" sx={{ display: 'block', mt: 1 }}>
                {`${percentage.toFixed(1)}% used`}
              </Typography>
              {high && (
                <Alert severity="warning" sx={{ mt: 2 }}>
                  You&apos;re approaching the recommended 1 GB storage limit. Consider removing old documents.
                </Alert>
              )}
              <Typography variant="subtitle2" sx={{ fontWeight: 700, mt: 5 }}>
                {entries.length > 0 ? `Documents (${entries.length})` : 'No documents stored'}
              </Typography>
              <List dense disablePadding>
                {entries.map((entry) => (
                  <ListItem
                    key={entry.fileHash}
                    divider
                    sx={{ alignItems: 'flex-start', px: 0, py: 2 }}
                    secondaryAction={
                      <Tooltip title="Delete this document's stored data">
                        <span>
                          <IconButton edge="end" aria-label="delete" disabled={deleting !== null} onClick={() => void remove(entry.fileHash)}>
                            {deleting === entry.fileHash ? <CircularProgress size={18} /> : <DeleteIcon fontSize="small" />}
                          </IconButton>
                        </span>
                      </Tooltip>
                    }
                  >
                    <Box sx={{ pr: 8, minWidth: 0 }}>
                      <Typography variant="body2" sx={{ fontWeight: 600, wordBreak: 'break-all' }}>
                        {entry.fileName}
                      </Typography>
                      <Typography variant="caption" color="text.secondary" component="div">
                        {[`Total: ${formatBytes(entry.totalBytes)}`, `PDF: ${formatBytes(entry.pdfBytes)}`, `Annotations: ${formatBytes(entry.annotationsBytes)}`].join(' • ')}
                      </Typography>
                      <Typography variant="caption" color="text.secondary" component="div">
                        {[`Thumbnails: ${formatBytes(entry.thumbnailsBytes)}`, `Text Cache: ${formatBytes(entry.textCacheBytes)}`].join(' • ')}
                      </Typography>
                      <Typography variant="caption" color="text.secondary" component="div">
                        {`Last accessed: ${accessed(entry.lastAccessed)}`}
                      </Typography>
                    </Box>
                  </ListItem>
                ))}
              </List>
            </>
          )
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
      <Snackbar open={deleteFailed} autoHideDuration={6000} onClose={() => setDeleteFailed(false)}>
        <Alert severity="error" variant="filled" onClose={() => setDeleteFailed(false)}>
          Failed to delete document. Please try again.
        </Alert>
      </Snackbar>
    </Dialog>
  );
}
