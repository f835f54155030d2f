import { useEffect, useState } from 'react';
import { Alert, Box, Stack, Tab, Tabs, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { baseName, clampPage, errorText } from './pageOps';
import { PagePlacement, usePlacedPicture } from './PagePlacement';
import { PageChooser } from './PageSurfaceParts';
import { ApplyButton, BoxSizeFields } from './PlacementFields';
import { fittedSize, shownPlacement } from './placement';
import { addSignature } from './placementApi';
import {
  DEFAULT_SIGNATURE_BOX,
  DRAWN_SIZE,
  MIN_SIGNATURE_HEIGHT,
  MIN_SIGNATURE_WIDTH,
  PAD_HEIGHT,
  PAD_WIDTH,
  typedSize,
  UPLOAD_MAX_WIDTH,
  type SignatureMode,
} from './signature';
import { SignaturePad } from './SignaturePad';
import { TypedSignature, UploadedSignature } from './SignatureSources';
import { ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

const MODES: { value: SignatureMode; label: string }[] = [
  { value: 'draw', label: 'Draw' },
  { value: 'type', label: 'Type' },
  { value: 'upload', label: 'Upload' },
];

export function PdfEditSignature({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [mode, setMode] = useState<SignatureMode>('draw');
  const { picture, setPicture, box, place, layout, onLayout, takeFile } = usePlacedPicture(DEFAULT_SIGNATURE_BOX);
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [error, setError] = useState<string | null>(null);
  // Remounts the sources: the pad drawing and the typed text go with the picture after an apply.
  const [sourcesKey, setSourcesKey] = useState(0);
  const [busy, runOnce] = useSingleRun();

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const takePng = (png: Blob, size: { width: number; height: number }) => {
    setError(null);
    setPicture({ data: png, url: URL.createObjectURL(png), kind: 'png', width: PAD_WIDTH, height: PAD_HEIGHT });
    place({ ...box, ...size });
  };
  const upload = async (chosen: File) => {
    setError(null);
    setError(await takeFile(chosen, (width, height) => fittedSize(width, height, UPLOAD_MAX_WIDTH)));
  };
  const switchMode = (next: SignatureMode) => {
    setMode(next);
    setPicture(null);
  };

  const apply = () =>
    runOnce(async () => {
      setError(null);
      if (!picture || !layout) {
        setError('Please create or upload a signature first');
        return;
      }
      try {
        const name = `${baseName(file.name)}_signed.pdf`;
        const result = await addSignature(file, picture, shownPlacement(box, page, layout.scale), name);
        downloadBlob(result.blob, name);
        await onEdited(result);
        setPicture(null);
        setSourcesKey((k) => k + 1);
      } catch (reason) {
        console.error('Failed to add signature:', reason);
        setError(errorText(reason, 'Failed to add signature'));
      }
    });

  return (
    <Stack spacing={2}>
      <Alert severity="info">Create your signature by drawing, typing, or uploading an image, then position it on the page.</Alert>
      <Box sx={{ border: 1, borderColor: 'divider', borderRadius: 1 }}>
        <Tabs value={mode} onChange={(_, next: SignatureMode) => switchMode(next)} variant="fullWidth">
          {MODES.map((m) => (
            <Tab key={m.value} value={m.value} label={m.label} />
          ))}
        </Tabs>
        <Box sx={{ p: 2 }} key={`${mode}-${sourcesKey}`}>
          {mode === 'draw' && <SignaturePad onUse={(png) => takePng(png, DRAWN_SIZE)} onClear={() => setPicture(null)} />}
          {mode === 'type' && <TypedSignature onUse={(png, textWidth) => takePng(png, typedSize(textWidth))} onError={setError} />}
          {mode === 'upload' && <UploadedSignature previewUrl={picture?.url ?? null} onFile={(f) => void upload(f)} onRemove={() => setPicture(null)} />}
        </Box>
      </Box>
      <Stack direction="row" spacing={1.5} alignItems="center" flexWrap="wrap" useFlexGap>
        <PageChooser id="signature" page={page} pageCount={pageCount} disabled={busy} onChange={setPage} />
        {picture && <BoxSizeFields box={box} minWidth={MIN_SIGNATURE_WIDTH} minHeight={MIN_SIGNATURE_HEIGHT} onChange={place} />}
      </Stack>
      <PagePlacement blob={file.blob} page={page} pictureUrl={picture?.url ?? null} pictureLabel="Signature" box={box} onBoxChange={place} onLayout={onLayout} backdrop />
      <Typography variant="caption" color="text.secondary">
        Drag the signature to position it on the page
      </Typography>
      <ToolMessages error={error} onCloseError={() => setError(null)} />
      <ApplyButton disabled={!picture || busy} busy={busy} busyLabel="Adding Signature..." label="Apply Signature & Download" onClick={() => void apply()} />
    </Stack>
  );
}
