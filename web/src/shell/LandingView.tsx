import { useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { Alert, Box, Button, CircularProgress, Paper, Stack, Typography } from '@mui/material';
import { useNotify } from './Notifications';

const PDF_TYPE = 'application/pdf';

const FEATURES = [
  { title: 'Stays on this device', text: 'Documents, notes and answers are stored encrypted on your machine.' },
  { title: 'Find personal data', text: 'Spot names, e-mails and numbers, then redact them for good.' },
  { title: 'Ask about your PDF', text: 'Summaries and answers with page references, only when you ask.' },
];

export function firstPdfFile(files: Iterable<File>): File | undefined {
  for (const file of files) if (file.type === PDF_TYPE) return file;
  return undefined;
}

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

export interface LandingViewProps {
  onOpenFile: (file: File) => void;
  onOpenSample: () => void;
  onStartTour: () => void;
  sampleBusy: boolean;
  sampleError: string | null;
}

/** The workspace without a document: open a PDF by picker, drop or the sample. */
export function LandingView({ onOpenFile, onOpenSample, onStartTour, sampleBusy, sampleError }: LandingViewProps) {
  const notify = useNotify();
  const input = useRef<HTMLInputElement>(null);
  const dragDepth = useRef(0);
  const [dragging, setDragging] = useState(false);

  const onPick = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file && file.type === PDF_TYPE) onOpenFile(file);
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    dragDepth.current = 0;
    setDragging(false);
    const pdf = firstPdfFile(Array.from(event.dataTransfer?.files ?? []));
    if (pdf) onOpenFile(pdf);
    else notify('Please drop a PDF file');
  };

  return (
    <Box
      data-testid="drop-region"
      onDragEnter={(event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        dragDepth.current += 1;
        setDragging(true);
      }}
      onDragOver={(event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
      }}
      onDragLeave={() => {
        dragDepth.current = Math.max(0, dragDepth.current - 1);
        if (dragDepth.current === 0) setDragging(false);
      }}
      onDrop={onDrop}
      sx={{ position: 'relative', flex: 1, display: 'flex', flexDirection: 'column' }}
    >
      <Box
        component="main"
        sx={{ flex: 1, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', px: 6, py: 16 }}
      >
        <Typography
          component="h1"
          variant="h3"
          sx={{ fontWeight: 700, textAlign: 'center', letterSpacing: '-0.02em', maxWidth: 760 }}
        >
          Read, search and ask about your PDFs —{' '}
          <Box component="span" sx={{ color: 'primary.main' }}>
            privately
          </Box>
        </Typography>
        <Typography color="text.secondary" sx={{ mt: 4, maxWidth: 600, textAlign: 'center', fontSize: '1.1rem' }}>
          Kelvra works on your own machine. Open a document to get started, or drop one anywhere on this page.
        </Typography>
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={3} sx={{ mt: 8 }}>
          <Button size="large" variant="contained" onClick={() => input.current?.click()}>
            Open a PDF
          </Button>
          <Button
            size="large"
            variant="outlined"
            onClick={onOpenSample}
            disabled={sampleBusy}
            startIcon={sampleBusy ? <CircularProgress size={16} color="inherit" /> : undefined}
          >
            Try sample PDF
          </Button>
          <Button size="large" variant="text" onClick={onStartTour}>
            Take a Quick Tour
          </Button>
        </Stack>
        <input id="pdf-upload-input" ref={input} type="file" accept={PDF_TYPE} hidden onChange={onPick} />
        {sampleError && (
          <Alert severity="error" sx={{ mt: 6, maxWidth: 560 }}>
            {sampleError}
          </Alert>
        )}
        <Box
          sx={{
            mt: 16,
            display: 'grid',
            gap: 4,
            width: '100%',
            maxWidth: 960,
            gridTemplateColumns: { xs: '1fr', md: 'repeat(3, 1fr)' },
          }}
        >
          {FEATURES.map((feature) => (
            <Paper key={feature.title} variant="outlined" sx={{ p: 5 }}>
              <Typography component="h2" variant="subtitle1" sx={{ fontWeight: 600 }}>
                {feature.title}
              </Typography>
              <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
                {feature.text}
              </Typography>
            </Paper>
          ))}
        </Box>
      </Box>
      {dragging && (
        <Box
          aria-live="polite"
          sx={{
            position: 'absolute',
            inset: 0,
            zIndex: 10,
            display: 'grid',
            placeItems: 'center',
            pointerEvents: 'none',
            bgcolor: 'rgba(23, 163, 150, 0.12)',
            border: '3px dashed',
            borderColor: 'primary.main',
            borderRadius: 3,
            m: 2,
          }}
        >
          <Typography variant="h5" sx={{ fontWeight: 600, color: 'primary.main' }}>
            Drop your PDF here
          </Typography>
        </Box>
      )}
    </Box>
  );
}
