import { IconButton, SvgIcon, Tooltip } from '@mui/material';
import { useColorMode } from './ColorModeProvider';

function SunIcon() {
  return (
    <SvgIcon fontSize="small">
      <path d="M12 7a5 5 0 1 0 0 10 5 5 0 0 0 0-10zm0-5 1 3h-2l1-3zm0 20-1-3h2l-1 3zM2 12l3-1v2l-3-1zm20 0-3 1v-2l3 1zM4.9 4.9l2.8 1.4-1.4 1.4-1.4-2.8zm14.2 14.2-2.8-1.4 1.4-1.4 1.4 2.8zM4.9 19.1l1.4-2.8 1.4 1.4-2.8 1.4zM19.1 4.9l-1.4 2.8-1.4-1.4 2.8-1.4z" />
    </SvgIcon>
  );
}

function MoonIcon() {
  return (
    <SvgIcon fontSize="small">
      <path d="M12.3 2a9.9 9.9 0 1 0 9.7 12.3A7.9 7.9 0 0 1 12.3 2z" />
    </SvgIcon>
  );
}

export function ThemeToggle() {
  const { mode, toggle } = useColorMode();
  const label = mode === 'dark' ? 'Switch to light mode' : 'Switch to dark mode';
  return (
    <Tooltip title={label}>
      <IconButton color="inherit" onClick={toggle} aria-label={label}>
        {mode === 'dark' ? <SunIcon /> : <MoonIcon />}
      </IconButton>
    </Tooltip>
  );
}
