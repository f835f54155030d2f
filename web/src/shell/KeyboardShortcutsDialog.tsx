import { Fragment } from 'react';
import { Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, Stack, Typography } from '@mui/material';
import { isMacPlatform } from './commands';
import { KeyCap } from './CommandPalette';
import { keyLabel, SHORTCUT_GROUPS } from './shortcuts';

function Keys({ keys, mac }: { keys: readonly string[]; mac: boolean }) {
  return (
    <Stack direction="row" spacing={1} alignItems="center" sx={{ flex: 'none' }}>
      {keys.map((key, index) => (
        <Fragment key={key}>
          {index > 0 && (
            <Typography variant="caption" color="text.secondary">
              +
            </Typography>
          )}
          <KeyCap>{keyLabel(key, mac)}</KeyCap>
        </Fragment>
      ))}
    </Stack>
  );
}

/** "?": the workspace's shortcuts by group, with the platform's key names. */
export function KeyboardShortcutsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const mac = isMacPlatform();
  return (
    <Dialog open={open} onClose={onClose} maxWidth="sm" fullWidth aria-labelledby="keyboard-shortcuts-title">
      <DialogTitle id="keyboard-shortcuts-title" sx={{ pb: 1 }}>
        Keyboard Shortcuts
        <Typography variant="body2" color="text.secondary" component="div">
          {mac ? 'macOS' : 'Windows / Linux'}
        </Typography>
      </DialogTitle>
      <DialogContent>
        {SHORTCUT_GROUPS.map((group) => (
          <Box key={group.title} component="section" aria-label={group.title} sx={{ mt: 4 }}>
            <Typography variant="overline" color="text.secondary" component="h3" sx={{ fontWeight: 700 }}>
              {group.title}
            </Typography>
            {group.items.map((item) => (
              <Stack key={item.description} direction="row" alignItems="center" justifyContent="space-between" sx={{ py: 1.5, borderBottom: 1, borderColor: 'divider' }}>
                <Typography variant="body2">{item.description}</Typography>
                <Keys keys={item.keys} mac={mac} />
              </Stack>
            ))}
          </Box>
        ))}
        <Typography variant="body2" color="text.secondary" sx={{ mt: 5 }}>
          <strong>Tip:</strong> Press <KeyCap>{`${keyLabel('mod', mac)} + K`}</KeyCap> to open the command palette for quick access to all features.
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
