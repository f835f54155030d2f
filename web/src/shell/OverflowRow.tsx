import { useLayoutEffect, useRef, useState, type ReactElement } from 'react';
import { Box, Button, Menu, MenuItem, type SxProps, type Theme } from '@mui/material';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import { collapsedItems } from './rowOverflow';

export interface RowAction {
  key: string;
  /** The control as it stands on the row. */
  control: ReactElement;
  /** The same action as an entry of the "More actions" menu. */
  menu: { label: string; onSelect?: () => void; disabled?: boolean; unavailable?: string };
}

export interface OverflowRowProps {
  label: string;
  actions: readonly RowAction[];
  /** Keys of the actions that may leave the row for the menu, least used first. */
  collapseOrder: readonly string[];
  sx?: SxProps<Theme>;
}

// A control off the row keeps its size (so it can be measured) but takes no room and is neither
// seen, focused nor announced.
const offRow = { position: 'absolute', top: 0, left: 0, visibility: 'hidden', pointerEvents: 'none' } as const;
const onRow = { display: 'inline-flex', flex: 'none' } as const;

function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((key, index) => key === b[index]);
}

/**
 * A toolbar on one line: when the window is too narrow for all its controls, the least used move
 * into a "More actions" menu at its end. Controls keep their order. Below the width of the
 * controls that never move, the row wraps rather than clip.
 */
export function OverflowRow({ label, actions, collapseOrder, sx }: OverflowRowProps) {
  const row = useRef<HTMLDivElement>(null);
  const items = useRef(new Map<string, HTMLElement>());
  const more = useRef<HTMLButtonElement>(null);
  const [collapsed, setCollapsed] = useState<readonly string[]>([]);
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);

  const measure = useRef(() => {});
  measure.current = () => {
    const element = row.current;
    if (!element) return;
    const style = window.getComputedStyle(element);
    const available = element.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
    if (!(available > 0)) return; // not laid out
    const widths = actions.map((action) => ({ key: action.key, width: items.current.get(action.key)?.getBoundingClientRect().width ?? 0 }));
    const gap = parseFloat(style.columnGap || '0') || 0;
    const next = collapsedItems(widths, available, gap, more.current?.getBoundingClientRect().width ?? 0, collapseOrder);
    setCollapsed((previous) => (sameKeys(previous, next) ? previous : next));
  };

  // After every render (a label may have changed its control's width) and on every resize.
  useLayoutEffect(() => measure.current());
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined' || !row.current) return;
    const observer = new ResizeObserver(() => measure.current());
    observer.observe(row.current);
    return () => observer.disconnect();
  }, []);

  const off = new Set(collapsed);
  const menuActions = actions.filter((action) => off.has(action.key));
  const menuOpen = anchor !== null && menuActions.length > 0;

  return (
    <Box
      ref={row}
      role="toolbar"
      aria-label={label}
      sx={{ position: 'relative', display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 1.5, minWidth: 0, ...sx }}
    >
      {actions.map((action) => (
        <Box
          key={action.key}
          component="span"
          ref={(element: HTMLElement | null) => {
            if (element) items.current.set(action.key, element);
            else items.current.delete(action.key);
          }}
          sx={off.has(action.key) ? offRow : onRow}
        >
          {action.control}
        </Box>
      ))}
      <Box component="span" sx={menuActions.length > 0 ? onRow : offRow}>
        <Button
          ref={more}
          id="header-more-button"
          size="small"
          variant="outlined"
          color="inherit"
          endIcon={<ExpandMoreIcon />}
          aria-label="More actions"
          aria-haspopup="menu"
          aria-controls={menuOpen ? 'header-more-menu' : undefined}
          aria-expanded={menuOpen ? 'true' : undefined}
          onClick={(event) => setAnchor(event.currentTarget)}
          sx={{ whiteSpace: 'nowrap', borderRadius: 2, borderColor: 'divider' }}
        >
          More
        </Button>
      </Box>
      <Menu
        id="header-more-menu"
        anchorEl={anchor}
        open={menuOpen}
        onClose={() => setAnchor(null)}
        slotProps={{ list: { 'aria-labelledby': 'header-more-button' } }}
      >
        {menuActions.map(({ key, menu }) => (
          <MenuItem
            key={key}
            disabled={menu.disabled}
            title={menu.unavailable}
            aria-disabled={menu.unavailable ? 'true' : undefined}
            sx={menu.unavailable ? { opacity: 0.5, cursor: 'not-allowed' } : undefined}
            onClick={() => {
              if (menu.unavailable) return;
              setAnchor(null);
              menu.onSelect?.();
            }}
          >
            {menu.label}
          </MenuItem>
        ))}
      </Menu>
    </Box>
  );
}
