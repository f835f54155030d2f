import type { ReactNode } from 'react';
import { Checkbox, FormControlLabel } from '@mui/material';
import { accentControl, BusyButton, controlLabel } from '../editing/ToolParts';

export const REMOVE_METADATA_LABEL = 'Also remove document information and XMP metadata';

/** Whether the redacted copy keeps the source's document information and XMP metadata. */
export function MetadataChoice({ checked, onChange }: { checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <FormControlLabel
      control={<Checkbox checked={checked} onChange={(event) => onChange(event.target.checked)} sx={accentControl} />}
      label={REMOVE_METADATA_LABEL}
      slotProps={controlLabel}
    />
  );
}

/** The full-width red apply button of both redaction tools. */
export function RedactButton({ disabled, busy, onClick, children }: { disabled: boolean; busy: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <BusyButton
      fullWidth
      disabled={disabled}
      onClick={onClick}
      busy={busy}
      busyLabel="Applying Redactions..."
      sx={{
        bgcolor: '#dc2626',
        '&:hover': { bgcolor: '#b91c1c' },
        '&.Mui-disabled': { bgcolor: '#dc2626', color: '#fff', opacity: 0.4 },
        fontWeight: 700,
        py: 1.25,
      }}
    >
      {children}
    </BusyButton>
  );
}
