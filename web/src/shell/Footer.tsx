import { Box, Link, Stack, Typography } from '@mui/material';
import { Link as RouterLink } from 'react-router-dom';

/** The landing view's footer: the privacy line and the content pages. */
export function Footer() {
  return (
    <Box component="footer" sx={{ borderTop: 1, borderColor: 'divider', py: 4, px: 6 }}>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={4} justifyContent="center" alignItems="center">
        <Typography variant="caption" color="text.secondary">
          Kelvra keeps your documents and notes encrypted on this device.
        </Typography>
        {[
          ['/security', 'Security'],
          ['/trust', 'Trust'],
          ['/help', 'Help'],
        ].map(([to, label]) => (
          <Link key={to} component={RouterLink} to={to ?? '/'} variant="caption" color="text.secondary" underline="hover">
            {label}
          </Link>
        ))}
      </Stack>
    </Box>
  );
}
