import { useEffect, useState } from 'react';
import {
  Box,
  Button,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogContentText,
  DialogTitle,
  List,
  ListItemButton,
  ListItemText,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import { renderUrl } from '../viewing/pageGeometry';
import type { OcrEntry } from './api';
import { pageConfidence, useOcrReview, type OcrReview } from './useOcrReview';

/** The scale the selected page's picture is drawn at. */
const PREVIEW_SCALE = 1.2;
const CHIP_COLOR = { High: 'success', Med: 'warning', Low: 'error' } as const;

export interface OcrReviewDialogProps {
  open: boolean;
  onClose: () => void;
  fileHash: string;
  /** The open document in the viewer; null once it is closed. */
  docId: string | null;
}

function ConfidenceChip({ entry }: { entry: OcrEntry }) {
  const confidence = pageConfidence(entry);
  if (!confidence) return null;
  return (
    <Tooltip title={`Tesseract confidence: ${confidence.value}% (${confidence.label})`}>
      <Chip size="small" variant="outlined" color={CHIP_COLOR[confidence.label]} label={confidence.label} />
    </Tooltip>
  );
}

function PageList({ review, pages }: { review: OcrReview; pages: Map<number, OcrEntry> }) {
  return (
    <List dense aria-label="OCR'd pages" sx={{ width: 180, flex: 'none', overflowY: 'auto', borderRight: 1, borderColor: 'divider' }}>
      {[...pages].map(([page, entry]) => (
        <ListItemButton key={page} selected={page === review.selected} onClick={() => review.select(page)}>
          <ListItemText primary={`Page ${page}`} secondary={`${entry.text.length} chars`} />
          <ConfidenceChip entry={entry} />
        </ListItemButton>
      ))}
    </List>
  );
}

function PagePreview({ docId, page }: { docId: string | null; page: number }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [docId, page]);
  if (docId === null || failed) {
    return (
      <Typography variant="body2" color="text.secondary">
        No preview
      </Typography>
    );
  }
  return (
    <img
      src={renderUrl(docId, page, PREVIEW_SCALE)}
      alt={`Page ${page} scan`}
      style={{ maxWidth: '100%', display: 'block' }}
      onError={() => {
        console.error('[OcrReviewDialog] thumbnail render failed:', `page ${page}`);
        setFailed(true);
      }}
    />
  );
}

function PageEditor({ review, page, docId }: { review: OcrReview; page: number; docId: string | null }) {
  const canReOcr = docId !== null;
  return (
    <Stack direction="row" spacing={2} sx={{ flex: 1, minWidth: 0, minHeight: 0 }}>
      <Box sx={{ flex: 1, minWidth: 0, overflow: 'auto', bgcolor: 'action.hover', p: 1 }}>
        <PagePreview docId={docId} page={page} />
      </Box>
      <Stack spacing={1} sx={{ flex: 1, minWidth: 0 }}>
        <Stack direction="row" alignItems="baseline" spacing={1}>
          <Tooltip title="The text below is what AI Q&A sees for this page. Edit to fix any mistakes.">
            <Typography variant="subtitle2" component="h3">
              OCR'd text (Page {page})
            </Typography>
          </Tooltip>
          <Typography variant="caption" color="text.secondary">
            {review.draft.length} chars
          </Typography>
        </Stack>
        <TextField
          multiline
          minRows={12}
          maxRows={24}
          value={review.draft}
          onChange={(event) => review.edit(event.target.value)}
          slotProps={{ htmlInput: { 'aria-label': `OCR'd text of page ${page}`, spellCheck: false } }}
        />
        {review.dirty && (
          <Typography variant="caption" color="warning.main">
            Unsaved edits to page {page}
          </Typography>
        )}
        <Stack direction="row" spacing={1}>
          <Tooltip
            title={canReOcr ? 'Re-run OCR on this page. Use if Tesseract/Qwen garbled the text. Costs 1 AI request.' : 'Re-OCR unavailable — file is no longer loaded'}
          >
            <span>
              <Button size="small" variant="outlined" disabled={!canReOcr || review.reOcring} onClick={() => void review.reOcr()}>
                {review.reOcring ? 'Re-OCRing…' : 'Re-OCR'}
              </Button>
            </span>
          </Tooltip>
          <Button size="small" variant="contained" disabled={!review.dirty || review.saving} onClick={() => void review.save()}>
            {review.saving ? 'Saving…' : 'Save edits'}
          </Button>
        </Stack>
      </Stack>
    </Stack>
  );
}

/** The document's OCR'd pages beside their pictures, with the text editable and re-OCR per page. */
export function OcrReviewDialog({ open, onClose, fileHash, docId }: OcrReviewDialogProps) {
  const review = useOcrReview(open, fileHash);
  const { pages, selected } = review;
  return (
    <Dialog open={open} onClose={onClose} maxWidth="lg" fullWidth aria-labelledby="ocr-review-title">
      <DialogTitle id="ocr-review-title">Review OCR Output</DialogTitle>
      <DialogContent sx={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
        <DialogContentText variant="body2">
          Compare each scanned page's image to the OCR'd text. Edit text to fix mistakes — changes propagate to AI Q&A and the searchable-PDF download.
        </DialogContentText>
        {pages !== null && pages.size === 0 && <Typography variant="body2">No OCR'd pages cached for this document yet. Run OCR first.</Typography>}
        {pages !== null && pages.size > 0 && (
          <Stack direction="row" spacing={2} sx={{ minHeight: 420 }}>
            <PageList review={review} pages={pages} />
            {selected !== null && <PageEditor review={review} page={selected} docId={docId} />}
          </Stack>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
