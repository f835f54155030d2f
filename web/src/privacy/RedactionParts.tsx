import type { ReactNode } from 'react';
import { Button, Checkbox, CircularProgress, FormControlLabel } from '@mui/material';
import { accentControl, controlLabel } from '../editing/ToolParts';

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
    <Button
      fullWidth
      variant="contained"
      disabled={disabled}
      onClick={onClick}
      startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
      sx={{
        bgcolor: '#dc2626',
        '&:hover': { bgcolor: '#b91c1c' },
        '&.Mui-disabled': { bgcolor: '#dc2626', color: '#fff', opacity: 0.4 },
        fontWeight: 700,
        py: 1.25,
      }}
    >
      {busy ? 'Applying Redactions...' : children}
    </Button>
  );
}
