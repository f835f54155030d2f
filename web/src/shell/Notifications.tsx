import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { Snackbar } from '@mui/material';

export const NOTIFICATION_DURATION_MS = 4000;

type Notify = (message: string) => void;

const NotificationContext = createContext<Notify>(() => {});

export function useNotify(): Notify {
  return useContext(NotificationContext);
}

/** The one transient notification of the page, at the bottom centre for four seconds. */
export function NotificationProvider({ children }: { children: ReactNode }) {
  const [current, setCurrent] = useState<{ message: string; key: number } | null>(null);
  const notify = useCallback<Notify>((message) => setCurrent({ message, key: Date.now() }), []);
  const value = useMemo(() => notify, [notify]);

  return (
    <NotificationContext.Provider value={value}>
      {children}
      <Snackbar
        key={current?.key}
        open={current !== null}
        message={current?.message}
        autoHideDuration={NOTIFICATION_DURATION_MS}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}
        onClose={(_, reason) => {
          if (reason !== 'clickaway') setCurrent(null);
        }}
      />
    </NotificationContext.Provider>
  );
}
