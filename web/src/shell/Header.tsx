import type { ReactNode } from 'react';
import { AppBar, Box, Stack, Toolbar, Typography } from '@mui/material';
import { Link as RouterLink } from 'react-router-dom';
import { DeveloperMenu } from './DeveloperMenu';
import { ThemeToggle } from './ThemeToggle';

export function Logo() {
  return (
    <Box
      aria-hidden="true"
      sx={{
        width: 32,
        height: 32,
        borderRadius: 2,
        display: 'grid',
        placeItems: 'center',
        color: '#fff',
        fontWeight: 700,
        background: 'linear-gradient(135deg, var(--color-primary), #667eea)',
      }}
    >
      K
    </Box>
  );
}

/** The sticky header: product name, then any page-specific items, the developer menu and the theme toggle. */
export function Header({ children }: { children?: ReactNode }) {
  return (
    <AppBar
      position="sticky"
      color="inherit"
      elevation={0}
      sx={{ borderBottom: 1, borderColor: 'divider', backdropFilter: 'blur(8px)' }}
    >
      <Toolbar sx={{ gap: 4 }}>
        <Stack
          direction="row"
          spacing={3}
          alignItems="center"
          component={RouterLink}
          to="/"
          sx={{ color: 'inherit', textDecoration: 'none', minWidth: 0 }}
        >
          <Logo />
          <Box sx={{ minWidth: 0 }}>
            <Typography variant="h6" component="span" sx={{ fontWeight: 700, lineHeight: 1.2, display: 'block' }}>
              Kelvra
            </Typography>
            <Typography
              variant="caption"
              color="text.secondary"
              sx={{ display: { xs: 'none', md: 'block' }, lineHeight: 1.2 }}
            >
              Privacy-First PDF Editor with Private AI Analysis
            </Typography>
          </Box>
        </Stack>
        <Box sx={{ flex: 1, minWidth: 0, display: 'flex', justifyContent: 'center' }}>{children}</Box>
        <Stack direction="row" spacing={2} alignItems="center">
          <DeveloperMenu />
          <ThemeToggle />
        </Stack>
      </Toolbar>
    </AppBar>
  );
}
