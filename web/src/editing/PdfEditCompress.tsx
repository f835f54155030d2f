import { useState } from 'react';
import { Alert, Box, Button, FormControlLabel, LinearProgress, Link, Radio, RadioGroup, Stack, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import type { EditedDoc } from './api';
import { errorText } from './pageOps';
import { onReduceProgress, sizeTools } from './sizeApi';
import {
  PRESETS,
  presetChoiceLabel,
  reduceButtonLabel,
  reducedCaption,
  reducedName,
  sizeChangeText,
  type PresetKey,
  type SizeResult,
} from './sizeReduction';
import { ACCENT, accentControl, controlLabel, SectionTitle, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

function ResultBox({ result, name }: { result: SizeResult<EditedDoc>; name: string }) {
  const { sizes, change } = sizeChangeText(result.originalBytes, result.newBytes);
  const doc = result.document;
  return (
    <Alert severity={doc ? 'success' : 'info'} data-testid="reduce-result">
      <Typography variant="body2">
        <strong>{sizes}</strong>
        {change}
      </Typography>
      {doc && (
        <>
          <Typography variant="caption" component="p">
            {reducedCaption(result.pages)}
            <code>_reduced.pdf</code>.
          </Typography>
          <Link component="button" variant="body2" onClick={() => downloadBlob(doc.blob, name)}>
            Download again
          </Link>
        </>
      )}
    </Alert>
  );
}

export function PdfEditCompress({ file, pageCount, onEdited }: EditToolProps) {
  const [preset, setPreset] = useState<PresetKey>('medium');
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [result, setResult] = useState<SizeResult<EditedDoc> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;
  const name = reducedName(file.name);

  const reduce = () =>
    runOnce(async () => {
      setError(null);
      setResult(null);
      setProgress({ done: 0, total: pageCount });
      const unlisten = await onReduceProgress(file.blob, (done, total) => setProgress({ done, total }));
      try {
        const outcome = await sizeTools.reduceSize(file.blob, preset, name);
        // A result that is not smaller is only reported; the working copy stays.
        if (outcome.document) {
          downloadBlob(outcome.document.blob, name);
          await onEdited(outcome.document);
        }
        setResult(outcome);
      } catch (reason) {
        setError(errorText(reason, 'Compression failed.'));
      } finally {
        unlisten();
        setProgress(null);
      }
    });

  return (
    <Stack spacing={2.5}>
      <Box>
        <Typography component="h3" variant="subtitle1" sx={{ fontWeight: 700 }}>
          Reduce PDF size
        </Typography>
        <Typography variant="body2" color="text.secondary">
          Re-renders each page as a JPEG so the file shrinks dramatically. Best for scanned statements, illustrated reports, and other
          image-heavy PDFs. Text-only PDFs may not shrink much (and could even grow).
        </Typography>
      </Box>
      <Alert severity="warning" variant="outlined">
        <strong>Text selection and search will be lost.</strong> The output is an image-based PDF. If you need to keep text selectable, use
        the lightweight Compress button under Page Tools instead.
      </Alert>
      <Box>
        <SectionTitle>Quality preset</SectionTitle>
        <RadioGroup value={preset} onChange={(event) => setPreset(event.target.value as PresetKey)}>
          {PRESETS.map((p) => (
            <FormControlLabel
              key={p.key}
              value={p.key}
              disabled={busy}
              control={<Radio size="small" sx={accentControl} />}
              label={presetChoiceLabel(p)}
              slotProps={controlLabel}
            />
          ))}
        </RadioGroup>
      </Box>
      <Stack spacing={1}>
        <Button
          variant="contained"
          disabled={busy}
          onClick={reduce}
          sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' }, alignSelf: 'flex-start' }}
        >
          {reduceButtonLabel(pageCount, progress)}
        </Button>
        {progress && (
          <LinearProgress
            variant="determinate"
            value={progress.total > 0 ? (progress.done / progress.total) * 100 : 0}
            sx={{ '& .MuiLinearProgress-bar': { bgcolor: ACCENT } }}
          />
        )}
      </Stack>
      {result && <ResultBox result={result} name={name} />}
      <ToolMessages error={error} onCloseError={() => setError(null)} />
    </Stack>
  );
}
