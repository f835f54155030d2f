/** Brand values shared by the MUI themes and the CSS custom properties. */
export const lightPalette = {
  primary: { main: '#17A396', light: '#20C9B8', dark: '#108078' },
  secondary: '#475569',
  background: '#F8FAFC',
  paper: '#FFFFFF',
  error: '#EF4444',
  warning: '#F59E0B',
  info: '#14B8A6',
  success: '#10B981',
  text: { primary: '#1E293B', secondary: '#64748B', disabled: '#94A3B8' },
  divider: '#E2E8F0',
} as const;

export const darkPalette = {
  primary: '#667eea',
  background: '#121212',
  paper: '#1e1e1e',
  text: { primary: '#e0e0e0', secondary: '#a0a0a0', disabled: '#666666' },
  divider: '#333333',
} as const;

export const radii = { base: 12, sm: 8, lg: 16 } as const;
export const spacingUnit = 4;
export const fontFamily =
  '"Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
export const baseFontSize = 15;
export const breakpoints = { sm: 640, md: 768, lg: 1024, xl: 1280, xxl: 1536 } as const;

export const shadows = {
  sm: '0 1px 2px 0 rgba(0, 0, 0, 0.05)',
  base: '0 1px 3px 0 rgba(0, 0, 0, 0.1), 0 1px 2px 0 rgba(0, 0, 0, 0.06)',
  md: '0 4px 6px -1px rgba(0, 0, 0, 0.1), 0 2px 4px -1px rgba(0, 0, 0, 0.06)',
  lg: '0 10px 15px -3px rgba(0, 0, 0, 0.1), 0 4px 6px -2px rgba(0, 0, 0, 0.05)',
  xl: '0 20px 25px -5px rgba(0, 0, 0, 0.1), 0 10px 10px -5px rgba(0, 0, 0, 0.04)',
} as const;

export const cssCustomProperties: Readonly<Record<string, string>> = {
  '--color-primary': lightPalette.primary.main,
  '--color-primary-light': lightPalette.primary.light,
  '--color-primary-dark': lightPalette.primary.dark,
  '--color-secondary': lightPalette.secondary,
  '--color-background': lightPalette.background,
  '--color-paper': lightPalette.paper,
  '--border-radius': `${radii.base}px`,
  '--border-radius-sm': `${radii.sm}px`,
  '--border-radius-lg': `${radii.lg}px`,
  '--spacing-xs': '4px',
  '--spacing-sm': '8px',
  '--spacing-md': '12px',
  '--spacing-lg': '16px',
  '--spacing-xl': '24px',
  '--shadow-sm': shadows.sm,
  '--shadow-base': shadows.base,
  '--shadow-md': shadows.md,
  '--shadow-lg': shadows.lg,
  '--shadow-xl': shadows.xl,
};

export function applyDesignTokens(root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(cssCustomProperties)) {
    root.style.setProperty(name, value);
  }
}
