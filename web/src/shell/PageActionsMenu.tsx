import { useState } from 'react';
import { Divider, IconButton, ListItemIcon, ListItemText, ListSubheader, Menu, MenuItem, Tooltip } from '@mui/material';
import AutoAwesomeIcon from '@mui/icons-material/AutoAwesome';
import ContentCopyIcon from '@mui/icons-material/ContentCopy';
import DeleteIcon from '@mui/icons-material/Delete';
import EditIcon from '@mui/icons-material/Edit';
import MoreVertIcon from '@mui/icons-material/MoreVert';
import NavigateNextIcon from '@mui/icons-material/NavigateNext';
import RotateRightIcon from '@mui/icons-material/RotateRight';
import UploadIcon from '@mui/icons-material/Upload';

export const PAGE_AI_PROMPTS = [
  { label: 'Summarize this page', prompt: 'Summarize the key points from this page.' },
  { label: 'Extract key findings', prompt: 'What are the key findings, conclusions, or main arguments presented on this page?' },
  { label: 'Explain in simple terms', prompt: 'Explain this page in simple, easy-to-understand terms.' },
  { label: 'Extract action items', prompt: 'What action items, recommendations, or next steps are mentioned on this page?' },
] as const;

export interface PageActionsMenuProps {
  page: number;
  pageCount: number;
  aiAvailable: boolean;
  onAiPrompt: (prompt: string, page: number) => void;
  onCopyText: (page: number) => void;
  onJump: (page: number) => void;
}

const EDITOR_LATER = 'Coming soon';

/** The actions of one page, from its thumbnail row. */
export function PageActionsMenu({ page, pageCount, aiAvailable, onAiPrompt, onCopyText, onJump }: PageActionsMenuProps) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const id = `page-actions-${page}`;

  return (
    <>
      <Tooltip title="Page actions">
        <IconButton
          size="small"
          aria-label={`Page ${page} actions`}
          aria-haspopup="menu"
          aria-controls={anchor ? id : undefined}
          aria-expanded={anchor ? 'true' : undefined}
          onClick={(event) => {
            event.stopPropagation();
            setAnchor(event.currentTarget);
          }}
        >
          <MoreVertIcon fontSize="small" />
        </IconButton>
      </Tooltip>
      <Menu
        id={id}
        anchorEl={anchor}
        open={anchor !== null}
        onClose={close}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
        transformOrigin={{ vertical: 'top', horizontal: 'right' }}
        slotProps={{ paper: { sx: { minWidth: 260 } } }}
      >
        <ListSubheader sx={{ lineHeight: '32px' }}>AI Analysis</ListSubheader>
        {PAGE_AI_PROMPTS.map(({ label, prompt }) => (
          <MenuItem key={label} disabled={!aiAvailable} onClick={run(() => onAiPrompt(prompt, page))}>
            <ListItemIcon>
              <AutoAwesomeIcon fontSize="small" />
            </ListItemIcon>
            <ListItemText>{label}</ListItemText>
          </MenuItem>
        ))}
        <Divider />
        <ListSubheader sx={{ lineHeight: '32px' }}>Edit PDF</ListSubheader>
        <MenuItem disabled>
          <ListItemIcon>
            <RotateRightIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText primary="Rotate page 90°" secondary={EDITOR_LATER} />
        </MenuItem>
        <MenuItem disabled>
          <ListItemIcon>
            <UploadIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText primary="Extract page as PDF" secondary={EDITOR_LATER} />
        </MenuItem>
        <MenuItem disabled>
          <ListItemIcon>
            <DeleteIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText primary="Delete page" secondary={pageCount <= 1 ? undefined : EDITOR_LATER} />
        </MenuItem>
        <MenuItem disabled>
          <ListItemIcon>
            <EditIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText primary="More editing tools..." secondary={EDITOR_LATER} />
        </MenuItem>
        <Divider />
        <MenuItem onClick={run(() => onCopyText(page))}>
          <ListItemIcon>
            <ContentCopyIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText>Copy page text</ListItemText>
        </MenuItem>
        <MenuItem onClick={run(() => onJump(page))}>
          <ListItemIcon>
            <NavigateNextIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText>Jump to page</ListItemText>
        </MenuItem>
      </Menu>
    </>
  );
}
