import { useState } from 'react';
import { Box, Button, FormControl, InputLabel, MenuItem, Select, Slider, Stack, TextField, Typography } from '@mui/material';
import { PictureFileButtons } from './PagePlacement';
import { canvasPng } from './SignaturePad';
import { canvasFont, DEFAULT_FONT, DEFAULT_TYPED_SIZE, MAX_TYPED_SIZE, MIN_TYPED_SIZE, PAD_HEIGHT, PAD_WIDTH, SIGNATURE_FONTS, typedTextLeft } from './signature';

/** The typed text drawn in black on a white pad-sized canvas once its font has loaded; returns the PNG and the text's width. */
async function typedPicture(text: string, size: number, family: string): Promise<{ png: Blob; textWidth: number }> {
  const font = canvasFont(size, family);
  try {
    await document.fonts.load(font, text);
  } catch {
    // A face that cannot be loaded falls back to the system's; the text is still drawn.
  }
  const canvas = document.createElement('canvas');
  canvas.width = PAD_WIDTH;
  canvas.height = PAD_HEIGHT;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas 2D context unavailable');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, PAD_WIDTH, PAD_HEIGHT);
  ctx.font = font;
  ctx.fillStyle = '#000000';
  ctx.textBaseline = 'middle';
  const textWidth = ctx.measureText(text).width;
  ctx.fillText(text, typedTextLeft(textWidth), PAD_HEIGHT / 2);
  return { png: await canvasPng(canvas), textWidth };
}

/** "Type": a name in a handwriting face, drawn to a picture by "Use Signature". */
export function TypedSignature({ onUse, onError }: { onUse: (png: Blob, textWidth: number) => void; onError: (message: string) => void }) {
  const [text, setText] = useState('');
  const [font, setFont] = useState(DEFAULT_FONT);
  const [size, setSize] = useState(DEFAULT_TYPED_SIZE);
  const use = async () => {
    if (!text.trim()) {
      onError('Please enter your signature text');
      return;
    }
    try {
      const { png, textWidth } = await typedPicture(text, size, font);
      onUse(png, textWidth);
    } catch (reason) {
      onError(reason instanceof Error ? reason.message : String(reason));
    }
  };
  return (
    <Stack spacing={2}>
      <TextField
        label="Your Signature"
        placeholder="Type your name"
        size="small"
        value={text}
        onChange={(event) => setText(event.target.value)}
        slotProps={{ htmlInput: { style: { fontFamily: font, fontSize: 24 } } }}
      />
      <FormControl size="small">
        <InputLabel id="signature-font-label">Font Style</InputLabel>
        <Select labelId="signature-font-label" label="Font Style" value={font} onChange={(event) => setFont(String(event.target.value))}>
          {SIGNATURE_FONTS.map((f) => (
            <MenuItem key={f.value} value={f.value} sx={{ fontFamily: f.value }}>
              {f.label}
            </MenuItem>
          ))}
        </Select>
      </FormControl>
      <Box>
        <Typography variant="body2" id="signature-size-label">
          Size: {size}px
        </Typography>
        <Slider aria-labelledby="signature-size-label" min={MIN_TYPED_SIZE} max={MAX_TYPED_SIZE} value={size} onChange={(_, v) => setSize(v as number)} />
      </Box>
      <Box sx={{ border: 1, borderColor: 'divider', borderRadius: 1, p: 2, bgcolor: '#fff', color: '#000', overflow: 'hidden', whiteSpace: 'nowrap', fontFamily: font, fontSize: size }}>
        {text || 'Preview'}
      </Box>
      <Button variant="contained" disabled={!text.trim()} onClick={() => void use()} sx={{ alignSelf: 'flex-start' }}>
        Use Signature
      </Button>
    </Stack>
  );
}

/** "Upload": a PNG or JPEG of a signature. */
export function UploadedSignature({ previewUrl, onFile, onRemove }: { previewUrl: string | null; onFile: (file: File) => void; onRemove: () => void }) {
  return (
    <Stack spacing={1.5}>
      <Typography variant="body2">Upload an image of your signature (PNG or JPG)</Typography>
      <Stack direction="row" spacing={1} useFlexGap>
        <PictureFileButtons testId="signature-upload-input" hasPicture={!!previewUrl} onFile={onFile} onRemove={onRemove} />
      </Stack>
      {previewUrl && <Box component="img" src={previewUrl} alt="Signature preview" sx={{ maxWidth: 300, maxHeight: 100, objectFit: 'contain', alignSelf: 'flex-start' }} />}
    </Stack>
  );
}
