import { Fragment, useEffect, useState } from 'react';
import { Alert, Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, Divider, Stack, Tab, Tabs, Typography } from '@mui/material';
import { sanitizedEngine, type PreviewSegment, type SanitizedPreview } from './sanitizedEngine';

function Segments({ segments }: { segments: PreviewSegment[] }) {
  return (
    <>
      {segments.map((s, i) =>
        s.label ? (
          <Box key={i} component="span" sx={{ bgcolor: s.color, color: '#fff', borderRadius: 0.5, px: 0.5, fontWeight: 600 }}>
            {s.text}
          </Box>
        ) : (
          <Fragment key={i}>{s.text}</Fragment>
        ),
      )}
    </>
  );
}

/** "Sanitized Document Preview": exactly what an anonymised model is sent, page by page. */
export function SanitizedPreviewDialog({ open, fileHash, onClose }: { open: boolean; fileHash: string; onClose: () => void }) {
  const [preview, setPreview] = useState<SanitizedPreview | null>(null);
  const [tab, setTab] = useState(0);
  useEffect(() => {
    if (!open) return;
    let live = true;
    setTab(0);
    sanitizedEngine.preview(fileHash).then(
      (p) => live && setPreview(p),
      (error: unknown) => console.warn('[AiPanel] Could not read the sanitized preview:', error),
    );
    return () => {
      live = false;
    };
  }, [open, fileHash]);
  const pages = preview?.pages ?? [];
  const page = pages[Math.min(tab, Math.max(pages.length - 1, 0))];
  return (
    <Dialog open={open} onClose={onClose} aria-labelledby="sanitized-preview-title" maxWidth="md" fullWidth>
      <DialogTitle id="sanitized-preview-title">Sanitized Document Preview</DialogTitle>
      <DialogContent>
        {pages.length > 1 && (
          <Tabs value={tab} onChange={(_, v: number) => setTab(v)} variant="scrollable">
            {pages.map((p) => (
              <Tab key={p.page} label={`Page ${p.page}`} />
            ))}
          </Tabs>
        )}
        <Alert severity="info" sx={{ my: 1 }}>
          <Typography variant="subtitle2">This is exactly what the AI will see</Typography>
          <Typography variant="body2">
            All personal information has been replaced with type labels. The AI can analyze the document structure and content without accessing actual PII.
          </Typography>
          <Stack direction="row" spacing={1} useFlexGap flexWrap="wrap" sx={{ mt: 1 }}>
            {preview?.categories.map((c) => (
              <Chip key={c.type} size="small" label={`${c.count} ${c.label}`} sx={{ bgcolor: c.color, color: '#fff' }} />
            ))}
          </Stack>
        </Alert>
        <Box
          aria-label="Sanitized text"
          sx={{ fontFamily: 'monospace', whiteSpace: 'pre-wrap', wordBreak: 'break-word', maxHeight: 400, overflow: 'auto', p: 1.5, bgcolor: 'action.hover' }}
        >
          {page?.chunks.map((segments, i) => (
            <Fragment key={i}>
              {i > 0 && <Divider sx={{ my: 1 }} />}
              <Segments segments={segments} />
            </Fragment>
          ))}
        </Box>
        <Typography variant="subtitle2" sx={{ mt: 2 }}>
          Redaction Legend:
        </Typography>
        <Stack direction="row" spacing={2} useFlexGap flexWrap="wrap">
          {preview?.legend.map((l) => (
            <Stack key={l.type} direction="row" spacing={0.5} alignItems="center">
              <Box sx={{ width: 12, height: 12, bgcolor: l.color, borderRadius: 0.5 }} />
              <Typography variant="caption">{l.label}</Typography>
            </Stack>
          ))}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
