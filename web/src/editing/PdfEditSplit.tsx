import { useState, type ReactNode } from 'react';
import { Alert, Box, Button, Card, CardActionArea, Chip, CircularProgress, Stack, TextField, Typography } from '@mui/material';
import { alpha } from '@mui/material/styles';
import { downloadBlob } from '../bridge';
import { editor } from './api';
import { errorText, pagesLabel, splitPlan, splitPreview, type SplitFields, type SplitMode } from './pageOps';
import { ACCENT, SectionTitle, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

function ModeCard({
  selected,
  title,
  description,
  onSelect,
  children,
}: {
  selected: boolean;
  title: string;
  description: string;
  onSelect: () => void;
  children?: ReactNode;
}) {
  return (
    <Card
      variant="outlined"
      sx={{ borderColor: selected ? ACCENT : 'divider', borderWidth: selected ? 2 : 1, bgcolor: selected ? alpha(ACCENT, 0.06) : 'transparent' }}
    >
      <CardActionArea onClick={onSelect} aria-pressed={selected} sx={{ px: 2, py: 1.5 }}>
        <Typography variant="body2" sx={{ fontWeight: 700, color: selected ? ACCENT : 'text.primary' }}>
          {title}
        </Typography>
        <Typography variant="caption" color="text.secondary">
          {description}
        </Typography>
      </CardActionArea>
      {selected && children && <Box sx={{ px: 2, pb: 2 }}>{children}</Box>}
    </Card>
  );
}

export function PdfEditSplit({ file, pageCount }: EditToolProps) {
  const [fields, setFields] = useState<SplitFields>(() => ({ mode: 'range', start: '1', end: String(pageCount), chunkSize: '10' }));
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();

  if (!file) return <Alert severity="info">No PDF file loaded</Alert>;

  const preview = splitPreview(fields, pageCount);
  const set = (change: Partial<SplitFields>) => setFields((current) => ({ ...current, ...change }));
  const setMode = (mode: SplitMode) => set({ mode });

  const split = () =>
    runOnce(async () => {
      const plan = splitPlan(fields, pageCount, file.name);
      if (!plan) return;
      setError(null);
      try {
        if (plan.kind === 'range') {
          const part = await editor.extractPages(file.blob, plan.pages, plan.name);
          downloadBlob(part.blob, plan.name);
        } else if (plan.kind === 'chunks') {
          const zip = await editor.splitByRanges(file.blob, plan.ranges, plan.names, plan.zipName);
          downloadBlob(zip.blob, plan.zipName);
        } else {
          const zip = await editor.splitIntoSinglePages(file.blob, plan.names, plan.zipName);
          downloadBlob(zip.blob, plan.zipName);
        }
      } catch (reason) {
        console.error('Split failed:', reason);
        setError(errorText(reason, 'Failed to split PDF. Please try again.'));
      }
    });

  const numberField = (label: string, value: string, onChange: (text: string) => void) => (
    <TextField
      label={label}
      size="small"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      slotProps={{ htmlInput: { inputMode: 'numeric', min: 1, max: pageCount } }}
      sx={{ width: 130 }}
    />
  );

  return (
    <Stack spacing={3}>
      <Box>
        <SectionTitle>Document Info</SectionTitle>
        <Stack direction="row" spacing={1} sx={{ flexWrap: 'wrap', rowGap: 1 }}>
          <Chip size="small" label={file.name} sx={{ maxWidth: '100%' }} />
          <Chip size="small" label={pagesLabel(pageCount)} sx={{ bgcolor: ACCENT, color: '#fff', fontWeight: 600 }} />
        </Stack>
      </Box>

      <Box>
        <SectionTitle>Split Mode</SectionTitle>
        <Stack spacing={1.5}>
          <ModeCard
            selected={fields.mode === 'range'}
            title="Extract Page Range"
            description="Create a single PDF with selected pages"
            onSelect={() => setMode('range')}
          >
            <Stack direction="row" spacing={1.5} alignItems="center">
              {numberField('Start Page', fields.start, (start) => set({ start }))}
              <Typography variant="body2" color="text.secondary">
                to
              </Typography>
              {numberField('End Page', fields.end, (end) => set({ end }))}
            </Stack>
          </ModeCard>
          <ModeCard
            selected={fields.mode === 'chunks'}
            title="Split into Chunks"
            description="Divide the document into equal parts"
            onSelect={() => setMode('chunks')}
          >
            <Stack direction="row" spacing={1.5} alignItems="center">
              {numberField('Pages per Chunk', fields.chunkSize, (chunkSize) => set({ chunkSize }))}
              <Typography variant="body2" color="text.secondary">
                pages per file
              </Typography>
            </Stack>
          </ModeCard>
          <ModeCard
            selected={fields.mode === 'individual'}
            title="Split into Individual Pages"
            description="Create one PDF per page"
            onSelect={() => setMode('individual')}
          />
        </Stack>
      </Box>

      <Box>
        <SectionTitle>Preview</SectionTitle>
        {preview.valid ? (
          <Typography variant="body2" role="status" sx={{ color: 'success.main', fontWeight: 600 }}>
            {preview.line}
          </Typography>
        ) : (
          <Alert severity="error" role="status">
            {preview.line}
          </Alert>
        )}
        {preview.warning && (
          <Alert severity="warning" sx={{ mt: 1.5 }}>
            {preview.warning}
          </Alert>
        )}
      </Box>

      <Box>
        <Button
          fullWidth
          variant="contained"
          disabled={!preview.valid || busy}
          onClick={() => void split()}
          startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
          sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' } }}
        >
          {busy ? 'Processing...' : 'Split PDF'}
        </Button>
        <ToolMessages error={error} onCloseError={() => setError(null)} />
      </Box>
    </Stack>
  );
}
