import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { CssBaseline, ThemeProvider } from '@mui/material';
import { localStore } from '../storage/localStore';
import { applyColorModeClass, DARK_SCHEME_QUERY, storedColorMode, systemColorMode, THEME_KEY } from './colorMode';
import { createKelvraTheme, type ColorMode } from './theme';

interface ColorModeContextValue {
  mode: ColorMode;
  toggle: () => void;
}

const ColorModeContext = createContext<ColorModeContextValue>({ mode: 'light', toggle: () => {} });

export function useColorMode(): ColorModeContextValue {
  return useContext(ColorModeContext);
}

/** Light or dark theme: the stored choice, else the system preference, followed until the user chooses. */
export function ColorModeProvider({ children }: { children: ReactNode }) {
  const [chosen, setChosen] = useState<boolean>(() => storedColorMode() !== null);
  const [mode, setMode] = useState<ColorMode>(() => storedColorMode() ?? systemColorMode());

  useEffect(() => {
    if (chosen || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const onChange = (event: MediaQueryListEvent) => setMode(event.matches ? 'dark' : 'light');
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [chosen]);

  useEffect(() => applyColorModeClass(mode), [mode]);

  const toggle = useCallback(() => {
    const next: ColorMode = mode === 'dark' ? 'light' : 'dark';
    localStore.setItem(THEME_KEY, next);
    setMode(next);
    setChosen(true);
  }, [mode]);

  const theme = useMemo(() => createKelvraTheme(mode), [mode]);
  const value = useMemo(() => ({ mode, toggle }), [mode, toggle]);

  return (
    <ColorModeContext.Provider value={value}>
      <ThemeProvider theme={theme}>
        <CssBaseline />
        {children}
      </ThemeProvider>
    </ColorModeContext.Provider>
  );
}
