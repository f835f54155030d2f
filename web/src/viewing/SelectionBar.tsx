import { forwardRef, type KeyboardEvent, type ReactNode } from 'react';
import { Button, Paper, Tooltip } from '@mui/material';
import BorderColorIcon from '@mui/icons-material/BorderColor';
import FormatUnderlinedIcon from '@mui/icons-material/FormatUnderlined';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import StrikethroughSIcon from '@mui/icons-material/StrikethroughS';

export type SelectionAction = 'highlight' | 'note' | 'underline' | 'strikethrough';

const ACTIONS: ReadonlyArray<{ action: SelectionAction; label: string; tooltip: string; icon: ReactNode }> = [
  { action: 'highlight', label: 'Highlight', tooltip: 'Create highlight (Press H)', icon: <BorderColorIcon fontSize="small" /> },
  { action: 'note', label: 'Add Note', tooltip: 'Add note (Press N)', icon: <StickyNote2Icon fontSize="small" /> },
  { action: 'underline', label: 'Underline', tooltip: 'Underline (Press U)', icon: <FormatUnderlinedIcon fontSize="small" /> },
  { action: 'strikethrough', label: 'Strikethrough', tooltip: 'Strikethrough (Press S)', icon: <StrikethroughSIcon fontSize="small" /> },
];

export interface SelectionBarProps {
  left: number;
  top: number;
  onAction: (action: SelectionAction) => void;
  onDismiss: () => void;
}

/** The four actions for selected text, shown just below the selection. */
export const SelectionBar = forwardRef<HTMLDivElement, SelectionBarProps>(function SelectionBar({ left, top, onAction, onDismiss }, ref) {
  const onKeyDown = (action: SelectionAction) => (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onAction(action);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onDismiss();
    }
  };
  return (
    <Paper
      ref={ref}
      role="toolbar"
      aria-label="Selected text"
      data-selection-bar=""
      elevation={8}
      onMouseDown={(event) => event.preventDefault()}
      sx={{
        position: 'absolute',
        left,
        top,
        zIndex: 6,
        display: 'flex',
        gap: 0.5,
        p: 0.75,
        borderRadius: 2.5,
        border: 1,
        borderColor: 'divider',
        '@media print': { display: 'none' },
      }}
    >
      {ACTIONS.map(({ action, label, tooltip, icon }) => (
        <Tooltip key={action} title={tooltip}>
          <Button size="small" startIcon={icon} onClick={() => onAction(action)} onKeyDown={onKeyDown(action)} sx={{ px: 1.5, whiteSpace: 'nowrap' }}>
            {label}
          </Button>
        </Tooltip>
      ))}
    </Paper>
  );
});
