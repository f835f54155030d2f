import { useEffect, useState } from 'react';
import {
  Alert,
  Box,
  FormControlLabel,
  Radio,
  RadioGroup,
  Slider,
  Stack,
  TextField,
  Tooltip,
  Typography,
} from '@mui/material';
import { downloadBlob, invoke } from '../bridge';
import type { EditedDoc } from './api';
import { errorText } from './pageOps';
import { ACCENT, accentControl, BusyButton, controlLabel, SectionTitle, ToolMessages, useSingleRun } from './ToolParts';
import type { EditToolProps } from './toolProps';
import {
  defaultSettings,
  PALETTE,
  pageField,
  POSITIONS,
  previewStyle,
  watermarkArgs,
  watermarkBlocker,
  watermarkedName,
  type WatermarkPosition,
  type WatermarkScopeKind,
  type WatermarkSettings,
} from './watermarkOptions';

/** A sketch of a page with the watermark as it will look. */
function WatermarkPreview({ settings }: { settings: WatermarkSettings }) {
  const style = previewStyle(settings);
  const color = PALETTE.find((entry) => entry.name === settings.color)?.screen ?? '#808080';
  const placement =
    style.place === 'top' ? { top: 8 } : style.place === 'bottom' ? { bottom: 8 } : { top: '50%', transform: `translateY(-50%) rotate(${style.rotation}deg)` };
  return (
    <Stack spacing={0.5} alignItems="center">
      <Box
        data-testid="watermark-preview"
        sx={{ position: 'relative', height: 180, aspectRatio: '8.5 / 11', bgcolor: '#fff', border: 1, borderColor: 'divider', overflow: 'hidden' }}
      >
        {[20, 32, 44, 56, 120, 132, 144, 156].map((top) => (
          <Box key={top} sx={{ position: 'absolute', top, left: 14, right: 14, height: 3, bgcolor: '#e0e0e0', borderRadius: 1 }} />
        ))}
        <Typography
          component="span"
          sx={{
            position: 'absolute',
            left: 0,
            right: 0,
            textAlign: 'center',
            whiteSpace: 'nowrap',
            fontWeight: 700,
            fontSize: style.fontSize,
            lineHeight: 1,
            color,
            opacity: settings.opacity / 100,
            ...placement,
          }}
        >
          {style.text}
        </Typography>
      </Box>
      <Typography variant="caption" color="text.secondary">
        Preview
      </Typography>
    </Stack>
  );
}

function Swatches({ value, disabled, onChange }: { value: string; disabled: boolean; onChange: (name: string) => void }) {
  return (
    <Stack direction="row" spacing={1}>
      {PALETTE.map((entry) => (
        <Tooltip key={entry.name} title={entry.name}>
          <Box
            component="button"
            type="button"
            aria-label={entry.name}
            aria-pressed={entry.name === value}
            disabled={disabled}
            onClick={() => onChange(entry.name)}
            sx={{
              width: 36,
              height: 36,
              borderRadius: '8px',
              bgcolor: entry.screen,
              cursor: disabled ? 'default' : 'pointer',
              border: entry.name === value ? `3px solid ${ACCENT}` : '1px solid rgba(0,0,0,0.2)',
              p: 0,
            }}
          />
        </Tooltip>
      ))}
    </Stack>
  );
}

/** "Apply To": all pages, the current page or a range. */
function ScopeChooser({
  settings,
  currentPage,
  pageCount,
  disabled: busy,
  onChange: set,
}: {
  settings: WatermarkSettings;
  currentPage: number;
  pageCount: number;
  disabled: boolean;
  onChange: (change: Partial<WatermarkSettings>) => void;
}) {
  // The fields keep what is typed (a cleared field stays empty while the user types); the
  // settings hold the number it stands for.
  const [fromText, setFromText] = useState(String(settings.from));
  const [toText, setToText] = useState(String(settings.to));
  useEffect(() => {
    setToText((text) => (pageField(text) === settings.to ? text : String(settings.to)));
  }, [settings.to]);
  return (
    <Box>
      <SectionTitle>Apply To</SectionTitle>
      <RadioGroup value={settings.scope} onChange={(event) => set({ scope: event.target.value as WatermarkScopeKind })}>
        <FormControlLabel value="all" disabled={busy} control={<Radio size="small" sx={accentControl} />} label="All pages" slotProps={controlLabel} />
        <FormControlLabel
          value="current"
          disabled={busy}
          control={<Radio size="small" sx={accentControl} />}
          label={`Current page only (Page ${currentPage})`}
          slotProps={controlLabel}
        />
        <FormControlLabel value="range" disabled={busy} control={<Radio size="small" sx={accentControl} />} label="Custom page range" slotProps={controlLabel} />
      </RadioGroup>
      {settings.scope === 'range' && (
        <Stack direction="row" spacing={1.5} alignItems="center" sx={{ mt: 1 }}>
          <TextField label="From" type="number" size="small" value={fromText} disabled={busy} onChange={(e) => {
              setFromText(e.target.value);
              set({ from: pageField(e.target.value) });
            }} sx={{ width: 100 }} />
          <TextField label="To" type="number" size="small" value={toText} disabled={busy} onChange={(e) => {
              setToText(e.target.value);
              set({ to: pageField(e.target.value) });
            }} sx={{ width: 100 }} />
          <Typography variant="body2" color="text.secondary">
            of {pageCount} pages
          </Typography>
        </Stack>
      )}
    </Box>
  );
}

export function PdfEditWatermark({ file, pageCount, currentPage, onEdited }: EditToolProps) {
  const [settings, setSettings] = useState<WatermarkSettings>(() => defaultSettings(pageCount));
  const [error, setError] = useState<string | null>(null);
  const [busy, runOnce] = useSingleRun();
  const set = (change: Partial<WatermarkSettings>) => setSettings((previous) => ({ ...previous, ...change }));

  // To follows the page count of a new working copy.
  useEffect(() => setSettings((previous) => ({ ...previous, to: Math.max(1, pageCount) })), [pageCount]);

  if (!file) return <Alert severity="info">Please load a PDF file first</Alert>;

  const apply = () =>
    runOnce(async () => {
      setError(null);
      const blocker = watermarkBlocker(!!file, settings.text);
      if (blocker) {
        setError(blocker);
        return;
      }
      try {
        const name = watermarkedName(file.name);
        const result = await invoke<EditedDoc>('editor.addWatermark', { blob: file.blob, name, ...watermarkArgs(settings, currentPage) });
        downloadBlob(result.blob, name);
        await onEdited(result);
      } catch (reason) {
        console.error('Failed to apply watermark:', reason);
        setError(errorText(reason, 'Failed to apply watermark. Please try again.'));
      }
    });

  return (
    <Stack spacing={2.5}>
      <TextField
        label="Watermark Text"
        placeholder="Enter watermark text"
        value={settings.text}
        disabled={busy}
        onChange={(event) => set({ text: event.target.value })}
        size="small"
      />
      <Box>
        <Typography variant="body2">Font Size: {settings.fontSize}px</Typography>
        <Slider value={settings.fontSize} min={12} max={120} step={2} disabled={busy} onChange={(_, v) => set({ fontSize: v as number })} sx={{ color: ACCENT }} />
      </Box>
      <Box>
        <SectionTitle>Color</SectionTitle>
        <Swatches value={settings.color} disabled={busy} onChange={(color) => set({ color })} />
      </Box>
      <Box>
        <Typography variant="body2">Opacity: {settings.opacity}%</Typography>
        <Slider value={settings.opacity} min={5} max={100} step={5} disabled={busy} onChange={(_, v) => set({ opacity: v as number })} sx={{ color: ACCENT }} />
      </Box>
      <Box>
        <SectionTitle>Position</SectionTitle>
        <RadioGroup value={settings.position} onChange={(event) => set({ position: event.target.value as WatermarkPosition })}>
          {POSITIONS.map((p) => (
            <FormControlLabel
              key={p.value}
              value={p.value}
              disabled={busy}
              control={<Radio size="small" sx={accentControl} />}
              label={
                <span>
                  {p.label}{' '}
                  <Typography component="span" variant="caption" color="text.secondary">
                    {p.description}
                  </Typography>
                </span>
              }
            />
          ))}
        </RadioGroup>
      </Box>
      <ScopeChooser settings={settings} currentPage={currentPage} pageCount={pageCount} disabled={busy} onChange={set} />
      <WatermarkPreview settings={settings} />
      <BusyButton
        disabled={busy || watermarkBlocker(!!file, settings.text) !== null}
        onClick={apply}
        busy={busy}
        busyLabel="Applying Watermark..."
        sx={{ bgcolor: ACCENT, '&:hover': { bgcolor: '#5a6fd6' }, alignSelf: 'flex-start' }}
      >
        Apply Watermark & Download
      </BusyButton>
      <ToolMessages error={error} onCloseError={() => setError(null)} />
    </Stack>
  );
}
