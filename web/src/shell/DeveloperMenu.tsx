import { useState, useSyncExternalStore } from 'react';
import { Button, Menu, MenuItem } from '@mui/material';
import { isDevMode, subscribeDevMode } from './devMode';
import { DiagnosticsDialog } from './DiagnosticsDialog';
import { FeatureFlagsPanel } from './FeatureFlagsPanel';

export function useDevMode(): boolean {
  return useSyncExternalStore(subscribeDevMode, isDevMode);
}

export type DeveloperDialog = 'featureFlags' | 'storageQuotas' | 'diagnostics';

/**
 * Header entry to the developer dialogs; present only in developer mode. The workspace passes
 * `onOpen` and shows the dialogs itself (they count among its panels); elsewhere the menu shows
 * them on its own.
 */
export function DeveloperMenu({ onOpen }: { onOpen?: (dialog: DeveloperDialog) => void }) {
  const devMode = useDevMode();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [dialog, setDialog] = useState<DeveloperDialog | null>(null);
  if (!devMode) return null;

  const openDialog = (which: DeveloperDialog) => {
    setAnchor(null);
    if (onOpen && which !== 'diagnostics') onOpen(which);
    else setDialog(which);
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
        <MenuItem onClick={() => openDialog('featureFlags')}>Feature Flags</MenuItem>
        {onOpen && <MenuItem onClick={() => openDialog('storageQuotas')}>Storage Quotas</MenuItem>}
        <MenuItem onClick={() => openDialog('diagnostics')}>Diagnostics</MenuItem>
      </Menu>
      <FeatureFlagsPanel open={dialog === 'featureFlags'} onClose={() => setDialog(null)} />
      <DiagnosticsDialog open={dialog === 'diagnostics'} onClose={() => setDialog(null)} />
    </>
  );
}
