import { useEffect, useState } from 'react';
import { Stack, TextField } from '@mui/material';
import { sizeField, type PlacementBox } from './placement';
import { ACCENT, ACCENT_END, BusyButton } from './ToolParts';

/** A size field: the text as typed while editing, the corrected number once the field is left. */
function SizeField({ label, value, min, onChange }: { label: string; value: number; min: number; onChange: (value: number) => void }) {
  const [text, setText] = useState(String(Math.round(value)));
  useEffect(() => setText(String(Math.round(value))), [value]);
  return (
    <TextField
      label={label}
      type="number"
      size="small"
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        const typed = Number.parseFloat(event.target.value);
        if (Number.isFinite(typed) && typed >= min) onChange(typed);
      }}
      onBlur={() => {
        const corrected = sizeField(text, min);
        setText(String(corrected));
        onChange(corrected);
      }}
      slotProps={{ htmlInput: { min } }}
      sx={{ width: 110 }}
    />
  );
}

/** "Width" and "Height" of the placed picture, each with its least value. */
export function BoxSizeFields({ box, minWidth, minHeight, onChange }: { box: PlacementBox; minWidth: number; minHeight: number; onChange: (box: PlacementBox) => void }) {
  return (
    <Stack direction="row" spacing={1.5}>
      <SizeField label="Width" value={box.width} min={minWidth} onChange={(width) => onChange({ ...box, width })} />
      <SizeField label="Height" value={box.height} min={minHeight} onChange={(height) => onChange({ ...box, height })} />
    </Stack>
  );
}

/** The full-width apply button of the placing tools. */
export function ApplyButton({ disabled, busy, busyLabel, label, onClick }: { disabled: boolean; busy: boolean; busyLabel: string; label: string; onClick: () => void }) {
  return (
    <BusyButton
      fullWidth
      disabled={disabled}
      onClick={onClick}
      busy={busy}
      busyLabel={busyLabel}
      sx={{ background: `linear-gradient(135deg, ${ACCENT} 0%, ${ACCENT_END} 100%)`, fontWeight: 700, py: 1.25 }}
    >
      {label}
    </BusyButton>
  );
}
