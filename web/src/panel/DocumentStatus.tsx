import { Box, LinearProgress, Typography } from '@mui/material';
import type { PanelStatus } from './panelEngine';

export interface DocumentStatusProps {
  isProcessingText: boolean;
  progress: { page: number; total: number } | null;
  pageCount: number;
  isImageOnly: boolean;
  status: PanelStatus | null;
}

const LARGE_DOCUMENT_PAGES = 50;

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** "Document Status": text extraction, or what the AI has to work with. */
export function DocumentStatus({ isProcessingText, progress, pageCount, isImageOnly, status }: DocumentStatusProps) {
  let body;
  if (isProcessingText) {
    body = (
      <>
        <Typography variant="body2">{progress ? `Extracting text — page ${progress.page} of ${progress.total}` : 'Processing text...'}</Typography>
        <LinearProgress
          variant={progress && progress.total > 0 ? 'determinate' : 'indeterminate'}
          value={progress && progress.total > 0 ? Math.min(100, (progress.page / progress.total) * 100) : 0}
          aria-label="Text extraction progress"
          sx={{ my: 1 }}
        />
        {pageCount > LARGE_DOCUMENT_PAGES && (
          <Typography variant="caption" color="text.secondary">
            Large PDFs take 30-60s on first open. Per-page text + form-field + OCR-cache lookup runs once, then is cached for future opens.
          </Typography>
        )}
      </>
    );
  } else if (isImageOnly) {
    body = (
      <>
        <Typography variant="body2">
          <strong>Image-only PDF</strong> (no extractable text layer)
        </Typography>
        <Typography variant="caption" color="text.secondary">
          Q&A will use vision mode: pages rendered as images and sent to {status?.visionModel ?? ''}
        </Typography>
      </>
    );
  } else if (status) {
    body = (
      <>
        <Typography variant="body2">{status.chunkCount} text chunks extracted</Typography>
        <Typography variant="caption" color="text.secondary" component="div">
          Total tokens: ~{status.totalTokens.toLocaleString()}
        </Typography>
        {status.ocrPageCount > 0 && (
          <Typography variant="caption" color="text.secondary" component="div">
            {plural(status.ocrPageCount, 'page', 'pages')} read by OCR
          </Typography>
        )}
        {status.scannedPages.length > 0 && (
          <Typography variant="caption" color="text.secondary" component="div">
            {plural(status.scannedPages.length, 'scanned page', 'scanned pages')} without text
          </Typography>
        )}
      </>
    );
  } else {
    body = <Typography variant="body2" color="text.secondary">Reading the document's text...</Typography>;
  }
  return (
    <Box component="section" aria-labelledby="document-status-heading" sx={{ px: 3, pt: 2 }}>
      <Typography id="document-status-heading" component="h3" variant="subtitle2" sx={{ fontWeight: 700, mb: 1 }}>
        Document Status
      </Typography>
      <Box sx={{ p: 2, borderRadius: 1, bgcolor: 'action.hover' }}>{body}</Box>
    </Box>
  );
}
