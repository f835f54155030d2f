import { useState, type ReactNode } from 'react';
import { CircularProgress, Divider, IconButton, ListItemIcon, ListItemText, ListSubheader, Menu, MenuItem, Tooltip } from '@mui/material';
import AutoAwesomeIcon from '@mui/icons-material/AutoAwesome';
import ContentCopyIcon from '@mui/icons-material/ContentCopy';
import DeleteIcon from '@mui/icons-material/Delete';
import EditIcon from '@mui/icons-material/Edit';
import MoreVertIcon from '@mui/icons-material/MoreVert';
import NavigateNextIcon from '@mui/icons-material/NavigateNext';
import RotateRightIcon from '@mui/icons-material/RotateRight';
import UploadIcon from '@mui/icons-material/Upload';
import { downloadBlob } from '../bridge';
import { editor } from '../editing/api';
import { pageActionFailure, pageActionFileName, type PageAction } from '../editing/pageOps';
import { currentFileBlob } from '../viewing/api';
import { useNotify } from './Notifications';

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
  /** Opens the edit hub ("More editing tools..."). */
  onOpenEditor: () => void;
}

/** Applies one edit to page `page` of the open document; the result is downloaded, not opened. */
async function runPageAction(action: PageAction, page: number): Promise<string> {
  const file = await currentFileBlob();
  const name = pageActionFileName(file.name, action, page);
  const result =
    action === 'rotate'
      ? await editor.rotatePages(file.id, 90, [page], name)
      : action === 'extract'
        ? await editor.extractPages(file.id, [page], name)
        : await editor.deletePages(file.id, [page], name);
  downloadBlob(result.blob, name);
  return name;
}

/** The actions of one page, from its thumbnail row. */
export function PageActionsMenu({ page, pageCount, aiAvailable, onAiPrompt, onCopyText, onJump, onOpenEditor }: PageActionsMenuProps) {
  const notify = useNotify();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [running, setRunning] = useState<PageAction | null>(null);
  const close = () => setAnchor(null);
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const id = `page-actions-${page}`;

  const edit = (action: PageAction) => async () => {
    if (running) return;
    if (action === 'delete' && pageCount <= 1) {
      notify('Cannot delete the only page in the document');
      return;
    }
    setRunning(action);
    try {
      notify(`Downloaded ${await runPageAction(action, page)}`);
    } catch (error) {
      console.error(`[page-actions] ${action} failed:`, error);
      notify(pageActionFailure(action, error));
    } finally {
      setRunning(null);
    }
  };
  const busyIcon = (action: PageAction, icon: ReactNode) => (running === action ? <CircularProgress size={18} /> : icon);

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
        <MenuItem disabled={running !== null} onClick={run(() => void edit('rotate')())}>
          <ListItemIcon>{busyIcon('rotate', <RotateRightIcon fontSize="small" />)}</ListItemIcon>
          <ListItemText>Rotate page 90°</ListItemText>
        </MenuItem>
        <MenuItem disabled={running !== null} onClick={run(() => void edit('extract')())}>
          <ListItemIcon>{busyIcon('extract', <UploadIcon fontSize="small" />)}</ListItemIcon>
          <ListItemText>Extract page as PDF</ListItemText>
        </MenuItem>
        <MenuItem disabled={running !== null || pageCount <= 1} onClick={run(() => void edit('delete')())}>
          <ListItemIcon>{busyIcon('delete', <DeleteIcon fontSize="small" />)}</ListItemIcon>
          <ListItemText>Delete page</ListItemText>
        </MenuItem>
        <MenuItem onClick={run(onOpenEditor)}>
          <ListItemIcon>
            <EditIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText>More editing tools...</ListItemText>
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
