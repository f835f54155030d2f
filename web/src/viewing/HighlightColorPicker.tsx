import { useState } from 'react';
import { Box, ButtonBase, IconButton, Popover, Tooltip, Typography } from '@mui/material';
import CheckIcon from '@mui/icons-material/Check';
import { HIGHLIGHT_COLORS } from '../annotations/palette';

const PICKER_LABEL = 'Choose highlight color';

/** The highlight palette as a four-column grid of 40-pixel swatches. */
export function HighlightColorPicker({ value, onChange, size }: { value: string; onChange: (color: string) => void; size?: number }) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  return (
    <>
      <Tooltip title={PICKER_LABEL}>
        <IconButton
          aria-label={PICKER_LABEL}
          aria-haspopup="dialog"
          size={size ? 'medium' : 'small'}
          onClick={(event) => setAnchor(event.currentTarget)}
          sx={size ? { width: size, height: size } : undefined}
        >
          <Box
            sx={{
              width: 18,
              height: 18,
              borderRadius: '50%',
              bgcolor: value,
              border: '2px solid',
              borderColor: 'background.paper',
              boxShadow: (theme) => `0 0 0 1px ${theme.palette.divider}`,
            }}
          />
        </IconButton>
      </Tooltip>
      <Popover
        open={anchor !== null}
        anchorEl={anchor}
        onClose={() => setAnchor(null)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}
        transformOrigin={{ vertical: 'top', horizontal: 'center' }}
        slotProps={{ paper: { sx: { p: 3, mt: 1 }, role: 'dialog', 'aria-label': PICKER_LABEL } }}
      >
        <Typography variant="caption" color="text.secondary" sx={{ display: 'block', mb: 2, fontWeight: 600 }}>
          Highlight color
        </Typography>
        <Box role="radiogroup" aria-label="Highlight color" sx={{ display: 'grid', gridTemplateColumns: 'repeat(4, 40px)', gap: 2 }}>
          {HIGHLIGHT_COLORS.map((color) => {
            const selected = color.value === value;
            return (
              <Tooltip key={color.value} title={color.label}>
                <ButtonBase
                  role="radio"
                  aria-checked={selected}
                  aria-label={color.label}
                  onClick={() => {
                    onChange(color.value);
                    setAnchor(null);
                  }}
                  sx={{
                    width: 40,
                    height: 40,
                    borderRadius: 2,
                    bgcolor: color.value,
                    border: selected ? '3px solid #17A396' : '1px solid rgba(0, 0, 0, 0.12)',
                    color: '#fff',
                    '&:focus-visible': { outline: '2px solid', outlineColor: 'primary.main', outlineOffset: 2 },
                  }}
                >
                  {selected && <CheckIcon fontSize="small" sx={{ filter: 'drop-shadow(0 0 1px rgba(0,0,0,0.6))' }} />}
                </ButtonBase>
              </Tooltip>
            );
          })}
        </Box>
      </Popover>
    </>
  );
}
