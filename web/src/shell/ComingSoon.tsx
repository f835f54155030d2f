import type { ReactNode } from 'react';
import { Button, IconButton, Tooltip, type ButtonProps } from '@mui/material';

/**
 * A control whose feature is not in this version yet: shown, reachable by keyboard (so its
 * tooltip can be read), announced as unavailable, and inert.
 */
export function ComingSoonButton({ label, tooltip, ...props }: { label: ReactNode; tooltip: string } & Omit<ButtonProps, 'onClick'>) {
  return (
    <Tooltip title={tooltip}>
      <Button
        {...props}
        aria-disabled="true"
        onClick={(event) => event.preventDefault()}
        sx={{ opacity: 0.5, cursor: 'not-allowed', ...props.sx }}
      >
        {label}
      </Button>
    </Tooltip>
  );
}

export function ComingSoonIconButton({ label, tooltip, children, size }: { label: string; tooltip: string; children: ReactNode; size?: number }) {
  return (
    <Tooltip title={tooltip}>
      <IconButton
        aria-label={label}
        size={size ? 'medium' : 'small'}
        aria-disabled="true"
        onClick={(event) => event.preventDefault()}
        sx={{ opacity: 0.45, cursor: 'not-allowed', ...(size ? { width: size, height: size } : {}) }}
      >
        {children}
      </IconButton>
    </Tooltip>
  );
}

export function comingSoon(feature: string): string {
  return `${feature} is coming in a later version of Kelvra`;
}
