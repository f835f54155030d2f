import { useState } from 'react';
import { Button, ListItemText, ListSubheader, Menu, MenuItem, Tooltip } from '@mui/material';
import FileDownloadOutlinedIcon from '@mui/icons-material/FileDownloadOutlined';
import { downloadBlob, invoke } from '../bridge';

type ConversationFormat = 'markdown' | 'json' | 'txt';

const FORMATS: { format: ConversationFormat; label: string; description: string }[] = [
  { format: 'markdown', label: 'Markdown (.md)', description: 'Formatted with headers and citations' },
  { format: 'json', label: 'JSON (.json)', description: 'Full metadata with timestamps' },
  { format: 'txt', label: 'Plain Text (.txt)', description: 'Simple text format' },
];

export interface ExportMenuProps {
  fileHash: string;
  documentName: string;
  disabled: boolean;
  /** Told when an export could not be written. */
  onError?(message: string): void;
}

/** "Export": the document's conversation as a Markdown, JSON or plain-text file. */
export function ExportMenu({ fileHash, documentName, disabled, onError }: ExportMenuProps) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (format: ConversationFormat) => {
    setAnchor(null);
    setBusy(true);
    try {
      const file = await invoke<{ blob?: unknown; name?: unknown } | null>('panel.exportConversation', {
        fileHash,
        documentName,
        format,
        exportDate: new Date().toLocaleString(),
      });
      if (typeof file?.blob !== 'string' || typeof file.name !== 'string') throw new Error('The export returned no file');
      downloadBlob(file.blob, file.name);
    } catch (failure) {
      console.error('Failed to export conversation:', failure);
      onError?.(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Tooltip title={disabled ? 'No conversation to export' : 'Export conversation history'}>
        {/* A disabled button fires no events, so the tooltip hangs on a wrapper. */}
        <span>
          <Button
            size="small"
            startIcon={<FileDownloadOutlinedIcon fontSize="small" />}
            disabled={disabled || busy}
            aria-haspopup="menu"
            aria-expanded={anchor ? 'true' : undefined}
            onClick={(event) => setAnchor(event.currentTarget)}
          >
            Export
          </Button>
        </span>
      </Tooltip>
      <Menu anchorEl={anchor} open={anchor !== null} onClose={() => setAnchor(null)}>
        <ListSubheader sx={{ lineHeight: '32px' }}>Select Export Format</ListSubheader>
        {FORMATS.map((item) => (
          <MenuItem key={item.format} onClick={() => void run(item.format)}>
            <ListItemText primary={item.label} secondary={item.description} />
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
