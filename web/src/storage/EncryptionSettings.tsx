import { Box, Button, Collapse, Paper, Stack, TextField, Typography } from '@mui/material';
import KeyIcon from '@mui/icons-material/Key';
import LockIcon from '@mui/icons-material/Lock';
import { CUSTOM_SET, type Encryption } from './useEncryption';

/** The header button's text: the mode, then ▲ while the settings are open or ▼ while closed. */
export function encryptionToggleLabel(mode: 'auto' | 'custom', open: boolean): string {
  return `${mode === 'auto' ? '🔒 Auto-Secured' : '🔑 Custom Key'} ${open ? '▲' : '▼'}`;
}

export interface EncryptionSettingsProps {
  open: boolean;
  encryption: Encryption;
  onClose: () => void;
  notify: (message: string) => void;
}

/** The encryption settings strip under the header rows. */
export function EncryptionSettings({ open, encryption, onClose, notify }: EncryptionSettingsProps) {
  const auto = encryption.mode === 'auto';
  const typed = encryption.typed;
  const canSet = typed !== '' && encryption.error === null && !encryption.checking;

  return (
    <Collapse in={open} unmountOnExit>
      <Paper
        square
        elevation={0}
        id="encryption-settings"
        role="region"
        aria-label="Encryption Settings"
        sx={{ borderBottom: 1, borderColor: 'divider', px: { xs: 4, md: 6 }, py: 4, bgcolor: (theme) => (theme.palette.mode === 'dark' ? '#181818' : '#F1F5F9') }}
      >
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={{ xs: 3, md: 6 }} alignItems={{ md: 'flex-start' }} sx={{ maxWidth: 1100, mx: 'auto' }}>
          <Box sx={{ flex: '0 0 300px' }}>
            <Stack direction="row" spacing={1.5} alignItems="center">
              {auto ? <LockIcon fontSize="small" color="primary" /> : <KeyIcon fontSize="small" color="primary" />}
              <Typography component="h2" variant="subtitle1" sx={{ fontWeight: 700 }}>
                Encryption Settings
              </Typography>
            </Stack>
            <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
              {auto ? 'Your notes are automatically encrypted with a secure key stored locally.' : 'Using custom passphrase for encryption.'}
            </Typography>
          </Box>
          <Box sx={{ flex: 1, minWidth: 0 }}>
            {auto ? (
              <Stack direction={{ xs: 'column', sm: 'row' }} spacing={3} alignItems={{ sm: 'center' }}>
                <Box
                  sx={{ display: 'flex', alignItems: 'center', gap: 1.5, px: 3, py: 1.5, borderRadius: 2, bgcolor: 'action.hover', fontWeight: 600, fontSize: 14 }}
                >
                  <Box component="span" sx={{ width: 8, height: 8, borderRadius: '50%', bgcolor: 'success.main' }} />
                  Auto-generated key active
                </Box>
                <Button variant="outlined" onClick={() => void encryption.useCustom()}>
                  Use Custom Passphrase
                </Button>
              </Stack>
            ) : (
              <Stack direction={{ xs: 'column', sm: 'row' }} spacing={3} alignItems={{ sm: 'flex-start' }}>
                <TextField
                  type="password"
                  label="Custom Passphrase"
                  placeholder="Choose a secure passphrase"
                  size="small"
                  autoComplete="new-password"
                  value={typed}
                  onChange={(event) => encryption.type(event.target.value)}
                  error={encryption.error !== null}
                  helperText={
                    encryption.error ?? (typed !== '' ? `Passphrase set (${typed.length} chars)` : 'Enter a passphrase to encrypt your notes')
                  }
                  sx={{ flex: 1, minWidth: 240 }}
                />
                <Button
                  variant="contained"
                  disabled={!canSet}
                  onClick={() => {
                    onClose();
                    notify(CUSTOM_SET);
                  }}
                  sx={{ mt: { sm: 0.25 } }}
                >
                  Set Passphrase
                </Button>
                <Button
                  variant="outlined"
                  onClick={async () => {
                    if (await encryption.useAuto()) onClose();
                  }}
                  sx={{ mt: { sm: 0.25 } }}
                >
                  Use Auto Key
                </Button>
              </Stack>
            )}
            <Typography variant="caption" color="text.secondary" sx={{ display: 'block', mt: 3 }}>
              Note: If you use a custom passphrase, you must remember it to access your annotations. The auto-generated key is stored in your browser.
            </Typography>
          </Box>
        </Stack>
      </Paper>
    </Collapse>
  );
}
