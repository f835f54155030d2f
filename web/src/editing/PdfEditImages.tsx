import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert, Box, Button, Slider, Stack, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { baseName, clampPage, errorText } from './pageOps';
import { PagePlacement, usePicture, type PageLayout } from './PagePlacement';
import { PageChooser } from './PageSurfaceParts';
import { ApplyButton, BoxSizeFields } from './PlacementFields';
import { fittedSize, keepOnPage, pictureKind, shownPlacement, WRONG_PICTURE_TYPE, type PlacementBox } from './placement';
import { addImage, readPicture } from './placementApi';
import { ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

const DEFAULT_BOX: PlacementBox = { x: 50, y: 50, width: 150, height: 150 };
/** A new image's box fits this square. */
const FIT = 200;
const MIN_SIDE = 20;

export function PdfEditImages({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [picture, setPicture] = usePicture();
  const [box, setBox] = useState<PlacementBox>(DEFAULT_BOX);
  const [opacity, setOpacity] = useState(100);
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [layout, setLayout] = useState<PageLayout | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const input = useRef<HTMLInputElement | null>(null);

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);
  const onLayout = useCallback((next: PageLayout | null) => setLayout(next), []);
  const area = layout?.area;
  const place = useCallback((next: PlacementBox) => setBox(area ? keepOnPage(next, area) : next), [area]);
  useEffect(() => {
    if (area) setBox((b) => keepOnPage(b, area));
  }, [area]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const choose = async (chosen: File) => {
    setError(null);
    const kind = pictureKind(chosen.type);
    if (!kind) {
      setError(WRONG_PICTURE_TYPE);
      return;
    }
    try {
      const next = await readPicture(chosen, kind);
      setPicture(next);
      place({ ...box, ...fittedSize(next.width, next.height, FIT, FIT) });
    } catch {
      setError('Failed to load image');
    }
  };

  const apply = () =>
    runOnce(async () => {
      setError(null);
      if (!picture || !layout) {
        setError('Please upload an image first');
        return;
      }
      try {
        const name = `${baseName(file.name)}_with_image.pdf`;
        const result = await addImage(file, picture, shownPlacement(box, page, layout.scale), opacity / 100, name);
        downloadBlob(result.blob, name);
        await onEdited(result);
        setPicture(null);
      } catch (reason) {
        console.error('Failed to add image:', reason);
        setError(errorText(reason, 'Failed to add image'));
      }
    });

  return (
    <Stack spacing={2}>
      <Typography variant="body2">Upload an image (PNG/JPG), position it on the page, then apply.</Typography>
      <Stack direction="row" spacing={1.5} alignItems="center" flexWrap="wrap" useFlexGap>
        <PageChooser id="images" page={page} pageCount={pageCount} disabled={busy} onChange={setPage} />
        <input
          ref={input}
          type="file"
          hidden
          accept="image/png,image/jpeg,image/jpg"
          data-testid="image-upload-input"
          onChange={(event) => {
            const chosen = event.target.files?.[0];
            event.target.value = '';
            if (chosen) void choose(chosen);
          }}
        />
        <Button variant="outlined" disabled={busy} onClick={() => input.current?.click()}>
          {picture ? 'Change Image' : 'Upload Image'}
        </Button>
        {picture && (
          <Button color="error" disabled={busy} onClick={() => setPicture(null)}>
            Remove
          </Button>
        )}
      </Stack>
      <PagePlacement blob={file.blob} page={page} pictureUrl={picture?.url ?? null} pictureLabel="Placed image" box={box} onBoxChange={place} onLayout={onLayout} opacity={opacity / 100} />
      {picture && (
        <Stack direction="row" spacing={2} alignItems="center" flexWrap="wrap" useFlexGap>
          <BoxSizeFields box={box} minWidth={MIN_SIDE} minHeight={MIN_SIDE} onChange={place} />
          <Box sx={{ minWidth: 200, flex: 1 }}>
            <Typography variant="body2" id="image-opacity-label">
              Opacity: {opacity}%
            </Typography>
            <Slider aria-labelledby="image-opacity-label" min={10} max={100} step={5} value={opacity} onChange={(_, v) => setOpacity(v as number)} />
          </Box>
        </Stack>
      )}
      <ToolMessages error={error} onCloseError={() => setError(null)} />
      <ApplyButton disabled={!picture || busy} busy={busy} busyLabel="Adding Image..." label="Add Image & Download" onClick={() => void apply()} />
    </Stack>
  );
}
