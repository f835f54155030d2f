import { createTheme, type Theme } from '@mui/material/styles';
import { baseFontSize, breakpoints, darkPalette, fontFamily, lightPalette, radii, spacingUnit } from './designTokens';

declare module '@mui/material/styles' {
  interface BreakpointOverrides {
    xxl: true;
  }
}

export type ColorMode = 'light' | 'dark';

const shared = {
  spacing: spacingUnit,
  shape: { borderRadius: radii.base },
  typography: {
    fontFamily,
    fontSize: baseFontSize,
    button: { textTransform: 'none' as const, fontWeight: 600 },
  },
  breakpoints: { values: { xs: 0, ...breakpoints } },
};

export function createKelvraTheme(mode: ColorMode): Theme {
  if (mode === 'dark') {
    return createTheme({
      ...shared,
      palette: {
        mode: 'dark',
        primary: { main: darkPalette.primary },
        secondary: { main: lightPalette.secondary },
        error: { main: lightPalette.error },
        warning: { main: lightPalette.warning },
        info: { main: lightPalette.info },
        success: { main: lightPalette.success },
        background: { default: darkPalette.background, paper: darkPalette.paper },
        text: darkPalette.text,
        divider: darkPalette.divider,
      },
    });
  }
  return createTheme({
    ...shared,
    palette: {
      mode: 'light',
      primary: lightPalette.primary,
      secondary: { main: lightPalette.secondary },
      error: { main: lightPalette.error },
      warning: { main: lightPalette.warning },
      info: { main: lightPalette.info },
      success: { main: lightPalette.success },
      background: { default: lightPalette.background, paper: lightPalette.paper },
      text: lightPalette.text,
      divider: lightPalette.divider,
    },
  });
}
