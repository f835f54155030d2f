import { useEffect, useState } from 'react';
import { Alert, Box, Slider, Stack, Typography } from '@mui/material';
import { downloadBlob } from '../bridge';
import { baseName, clampPage, errorText } from './pageOps';
import { PagePlacement, PictureFileButtons, usePlacedPicture } from './PagePlacement';
import { PageChooser } from './PageSurfaceParts';
import { ApplyButton, BoxSizeFields } from './PlacementFields';
import { fittedSize, shownPlacement, type PlacementBox } from './placement';
import { addImage } from './placementApi';
import { ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';

const DEFAULT_BOX: PlacementBox = { x: 50, y: 50, width: 150, height: 150 };
/** A new image's box fits this square. */
const FIT = 200;
const MIN_SIDE = 20;

export function PdfEditImages({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const { picture, setPicture, box, place, layout, onLayout, takeFile } = usePlacedPicture(DEFAULT_BOX);
  const [opacity, setOpacity] = useState(100);
  const [page, setPage] = useState(() => clampPage(currentPage, pageCount));
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();

  useEffect(() => setPage((p) => Math.min(p, Math.max(1, pageCount))), [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const choose = async (chosen: File) => {
    setError(null);
    setError(await takeFile(chosen, (width, height) => fittedSize(width, height, FIT, FIT)));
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
        <PictureFileButtons testId="image-upload-input" hasPicture={!!picture} disabled={busy} onFile={(chosen) => void choose(chosen)} onRemove={() => setPicture(null)} />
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
