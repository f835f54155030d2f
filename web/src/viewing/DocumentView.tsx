import { Box, Chip, IconButton, Paper, Stack, SvgIcon, Tooltip, Typography } from '@mui/material';
import type { OpenedDocument } from './documentTypes';
import { PageImage } from './PageImage';
import { pageCountText } from './pageGeometry';

function CloseIcon() {
  return (
    <SvgIcon fontSize="small">
      <path d="M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z" />
    </SvgIcon>
  );
}

/** First view of an open document: its toolbar and page 1. */
export function DocumentView({ document, onClose }: { document: OpenedDocument; onClose: () => void }) {
  const firstPage = document.pages[0];
  return (
    <Stack sx={{ flex: 1, minHeight: 0 }}>
      <Paper
        square
        elevation={0}
        role="toolbar"
        aria-label="Document"
        sx={{ px: 4, py: 2, display: 'flex', alignItems: 'center', gap: 3, borderBottom: 1, borderColor: 'divider' }}
      >
        <Typography component="h2" variant="subtitle1" noWrap sx={{ fontWeight: 600, minWidth: 0 }} title={document.name}>
          {document.name}
        </Typography>
        <Chip size="small" label={pageCountText(document.pageCount)} />
        <Box sx={{ flex: 1 }} />
        <Tooltip title="Close document">
          <IconButton onClick={onClose} aria-label="Close document">
            <CloseIcon />
          </IconButton>
        </Tooltip>
      </Paper>
      <Box sx={{ flex: 1, overflow: 'auto', p: 6, display: 'flex', justifyContent: 'center', alignItems: 'flex-start' }}>
        {firstPage ? (
          <PageImage docId={document.docId} pageNumber={1} page={firstPage} />
        ) : (
          <Typography color="text.secondary">This document has no pages.</Typography>
        )}
      </Box>
    </Stack>
  );
}
