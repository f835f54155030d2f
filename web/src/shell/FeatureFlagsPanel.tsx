import { useEffect, useReducer, useState } from 'react';
import {
  Button,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  List,
  ListItem,
  ListItemText,
  ListSubheader,
  Stack,
  Switch,
} from '@mui/material';
import { storeWritesSettled } from '../storage/localStore';
import { featureFlags, type FlagTrack } from './featureFlags';

const TRACKS: readonly FlagTrack[] = ['A', 'B', 'C', 'D', 'E'];

/** Developer panel: every flag by track, with switches and resets. */
export function FeatureFlagsPanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  const flags = featureFlags();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [changed, setChanged] = useState(false);

  useEffect(() => flags.subscribe(rerender), [flags]);

  const change = (action: () => void) => {
    action();
    setChanged(true);
  };

  const reload = async () => {
    await storeWritesSettled();
    window.location.reload();
  };

  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="sm" aria-labelledby="feature-flags-title">
      <DialogTitle id="feature-flags-title">Feature Flags</DialogTitle>
      <DialogContent dividers sx={{ p: 0 }}>
        {TRACKS.map((track) => {
          const trackFlags = flags.getByTrack(track);
          if (trackFlags.length === 0) return null;
          return (
            <List key={track} dense subheader={<ListSubheader>Track {track}</ListSubheader>}>
              {trackFlags.map((flag) => (
                <ListItem
                  key={flag.name}
                  secondaryAction={
                    <Stack direction="row" spacing={1} alignItems="center">
                      <Button
                        size="small"
                        disabled={!flag.overridden}
                        onClick={() => change(() => flags.reset(flag.name))}
                        aria-label={`Reset ${flag.name}`}
                      >
                        Reset
                      </Button>
                      <Switch
                        edge="end"
                        checked={flag.enabled}
                        onChange={() => change(() => flags.toggle(flag.name))}
                        slotProps={{ input: { 'aria-label': flag.name } }}
                      />
                    </Stack>
                  }
                  sx={{ pr: 40 }}
                >
                  <ListItemText
                    primary={
                      <Stack direction="row" spacing={2} alignItems="center">
                        <span>{flag.name}</span>
                        {flag.overridden && <Chip size="small" label="overridden" variant="outlined" />}
                      </Stack>
                    }
                    secondary={flag.description}
                  />
                </ListItem>
              ))}
            </List>
          );
        })}
      </DialogContent>
      <DialogActions>
        <Button
          color="warning"
          onClick={() => {
            if (window.confirm('Reset all feature flags to defaults?')) change(() => flags.resetAll());
          }}
        >
          Reset All to Defaults
        </Button>
        {changed && (
          <Button variant="contained" onClick={() => void reload()}>
            Reload to apply
          </Button>
        )}
        <Button onClick={onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
