import { useState, useSyncExternalStore } from 'react';
import { Button, Menu, MenuItem } from '@mui/material';
import { isDevMode, subscribeDevMode } from './devMode';
import { DiagnosticsDialog } from './DiagnosticsDialog';
import { FeatureFlagsPanel } from './FeatureFlagsPanel';

export function useDevMode(): boolean {
  return useSyncExternalStore(subscribeDevMode, isDevMode);
}

/** Header entry to the developer dialogs; present only in developer mode. */
export function DeveloperMenu() {
  const devMode = useDevMode();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [dialog, setDialog] = useState<'flags' | 'diagnostics' | null>(null);
  if (!devMode) return null;

  const openDialog = (which: 'flags' | 'diagnostics') => {
    setAnchor(null);
    setDialog(which);
  };

  return (
    <>
      <Button
        id="developer-menu-button"
        size="small"
        color="inherit"
        variant="outlined"
        aria-haspopup="menu"
        aria-controls={anchor ? 'developer-menu' : undefined}
        aria-expanded={anchor ? 'true' : undefined}
        onClick={(event) => setAnchor(event.currentTarget)}
      >
        Developer
      </Button>
      <Menu
        id="developer-menu"
        anchorEl={anchor}
        open={anchor !== null}
        onClose={() => setAnchor(null)}
        slotProps={{ list: { 'aria-labelledby': 'developer-menu-button' } }}
      >
        <MenuItem onClick={() => openDialog('flags')}>Feature Flags</MenuItem>
        <MenuItem onClick={() => openDialog('diagnostics')}>Diagnostics</MenuItem>
      </Menu>
      <FeatureFlagsPanel open={dialog === 'flags'} onClose={() => setDialog(null)} />
      <DiagnosticsDialog open={dialog === 'diagnostics'} onClose={() => setDialog(null)} />
    </>
  );
}
