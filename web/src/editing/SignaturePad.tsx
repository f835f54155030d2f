import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { Button, Stack, Typography } from '@mui/material';
import { ACCENT } from './ToolParts';
import { PAD_HEIGHT, PAD_WIDTH } from './signature';

/** A canvas as PNG bytes. */
export function canvasPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('The signature could not be read'))), 'image/png'));
}

function prepare(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.strokeStyle = '#000000';
  ctx.lineWidth = 2;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  return ctx;
}

/**
 * The drawing pad: strokes in black on white, one undo step per stroke. "Use Signature" hands the
 * pad over as a PNG; "Clear" empties it and discards the picture taken from it.
 */
export function SignaturePad({ onUse, onClear }: { onUse: (png: Blob) => void; onClear: () => void }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [undo, setUndo] = useState<ImageData[]>([]);
  const [drawing, setDrawing] = useState(false);

  useEffect(() => {
    if (canvas.current) prepare(canvas.current);
  }, []);

  const point = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const pad = event.currentTarget;
    const rect = pad.getBoundingClientRect();
    // Inside the border; the pad may be shown narrower than its pixels.
    const x = event.clientX - rect.left - pad.clientLeft;
    const y = event.clientY - rect.top - pad.clientTop;
    return { x: (x * PAD_WIDTH) / (pad.clientWidth || PAD_WIDTH), y: (y * PAD_HEIGHT) / (pad.clientHeight || PAD_HEIGHT) };
  };
  const context = () => canvas.current?.getContext('2d') ?? null;

  return (
    <Stack spacing={1}>
      <Typography variant="body2">Draw your signature in the box below</Typography>
      {/* A plain canvas: its width and height are pixel attributes, not styles. */}
      <canvas
        ref={canvas}
        width={PAD_WIDTH}
        height={PAD_HEIGHT}
        aria-label="Signature pad"
        data-testid="signature-pad"
        onPointerDown={(event) => {
          const ctx = context();
          if (!ctx || event.button !== 0) return;
          event.currentTarget.setPointerCapture(event.pointerId);
          const snapshot = ctx.getImageData(0, 0, PAD_WIDTH, PAD_HEIGHT);
          setUndo((stack) => [...stack, snapshot]);
          const p = point(event);
          ctx.beginPath();
          ctx.moveTo(p.x, p.y);
          setDrawing(true);
        }}
        onPointerMove={(event) => {
          const ctx = context();
          if (!drawing || !ctx) return;
          const p = point(event);
          ctx.lineTo(p.x, p.y);
          ctx.stroke();
        }}
        onPointerUp={() => setDrawing(false)}
        onPointerLeave={() => setDrawing(false)}
        style={{ display: 'block', width: PAD_WIDTH, maxWidth: '100%', height: 'auto', border: `2px solid ${ACCENT}`, borderRadius: 4, cursor: 'crosshair', touchAction: 'none', background: '#fff' }}
      />
      <Stack direction="row" spacing={1}>
        <Button
          size="small"
          disabled={undo.length === 0}
          onClick={() => {
            const last = undo[undo.length - 1];
            if (last) context()?.putImageData(last, 0, 0);
            setUndo((stack) => stack.slice(0, -1));
          }}
        >
          Undo
        </Button>
        <Button
          size="small"
          onClick={() => {
            if (canvas.current) prepare(canvas.current);
            setUndo([]);
            onClear();
          }}
        >
          Clear
        </Button>
        <Button size="small" variant="contained" onClick={() => canvas.current && void canvasPng(canvas.current).then(onUse)}>
          Use Signature
        </Button>
      </Stack>
    </Stack>
  );
}
