import type { ReactNode } from 'react';
import type { SxProps, Theme } from '@mui/material';
import { Box, IconButton, Tooltip } from '@mui/material';
import type { TextPiece } from './searchModel';

/** Hit colours: the search's marks in lists and on the page, gold for the one in focus. */
export const SEARCH_MARK_COLOR = '#FFEB3B';
export const SEARCH_GOLD = '#FFC107';

/** Text with its marked pieces set off. */
export function MarkedText({ pieces, markColor = SEARCH_MARK_COLOR, sx }: { pieces: readonly TextPiece[]; markColor?: string; sx?: SxProps<Theme> }) {
  return (
    <Box component="span" sx={sx}>
      {pieces.map((piece, index) =>
        piece.marked ? (
          <Box
            key={index}
            component="mark"
            sx={{ bgcolor: markColor, color: '#1E293B', fontWeight: 700, borderRadius: '2px', px: '1px' }}
          >
            {piece.text}
          </Box>
        ) : (
          <span key={index}>{piece.text}</span>
        ),
      )}
    </Box>
  );
}

/** A small icon button that steps through the hits; its tooltip shows even while it is disabled. */
export function StepButton({ label, disabled, onClick, icon }: { label: string; disabled: boolean; onClick: () => void; icon: ReactNode }) {
  return (
    <Tooltip title={label}>
      <span>
        <IconButton size="small" aria-label={label} disabled={disabled} onClick={onClick}>
          {icon}
        </IconButton>
      </span>
    </Tooltip>
  );
}
