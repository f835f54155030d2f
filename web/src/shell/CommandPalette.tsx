import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Box, Chip, Dialog, Divider, InputBase, List, ListItemButton, Stack, Typography } from '@mui/material';
import type { SvgIconComponent } from '@mui/icons-material';
import ArrowBackIcon from '@mui/icons-material/ArrowBack';
import ArrowForwardIcon from '@mui/icons-material/ArrowForward';
import AutoAwesomeIcon from '@mui/icons-material/AutoAwesome';
import CollectionsBookmarkIcon from '@mui/icons-material/CollectionsBookmark';
import CropFreeIcon from '@mui/icons-material/CropFree';
import DeleteForeverIcon from '@mui/icons-material/DeleteForever';
import DescriptionIcon from '@mui/icons-material/Description';
import ExploreIcon from '@mui/icons-material/Explore';
import FileDownloadIcon from '@mui/icons-material/FileDownload';
import FlagIcon from '@mui/icons-material/Flag';
import ImageSearchIcon from '@mui/icons-material/ImageSearch';
import KeyboardIcon from '@mui/icons-material/Keyboard';
import MenuOpenIcon from '@mui/icons-material/MenuOpen';
import SchoolIcon from '@mui/icons-material/School';
import SearchIcon from '@mui/icons-material/Search';
import ShortTextIcon from '@mui/icons-material/ShortText';
import StorageIcon from '@mui/icons-material/Storage';
import TableChartIcon from '@mui/icons-material/TableChart';
import TextSnippetIcon from '@mui/icons-material/TextSnippet';
import TrendingFlatIcon from '@mui/icons-material/TrendingFlat';
import { localStore } from '../storage/localStore';
import {
  listCommands,
  loadRecentCommands,
  saveRecentCommands,
  withRecentCommand,
  type Command,
  type CommandCategory,
  type CommandIcon,
} from './commands';

const ICONS: Record<CommandIcon, SvgIconComponent> = {
  summary: DescriptionIcon,
  page: TextSnippetIcon,
  selection: ShortTextIcon,
  aiPanel: AutoAwesomeIcon,
  goTo: TrendingFlatIcon,
  outline: MenuOpenIcon,
  extract: CropFreeIcon,
  extractions: TableChartIcon,
  collections: CollectionsBookmarkIcon,
  batch: ImageSearchIcon,
  find: SearchIcon,
  next: ArrowForwardIcon,
  previous: ArrowBackIcon,
  export: FileDownloadIcon,
  delete: DeleteForeverIcon,
  keyboard: KeyboardIcon,
  tour: SchoolIcon,
  advancedTour: ExploreIcon,
  flags: FlagIcon,
  storage: StorageIcon,
};

export const CATEGORY_COLORS: Record<CommandCategory, string> = {
  ai: '#667eea',
  annotation: '#ffa500',
  navigation: '#4caf50',
  file: '#2196f3',
  dev: '#757575',
};

/** Delay before the search field takes the keyboard, so the opening key press does not land in it. */
const FOCUS_DELAY_MS = 100;

/** A dialog's footer of keys and what they do: each key as a cap, then its hint. */
export function KeyHints({ hints, spacing }: { hints: readonly (readonly [string, string])[]; spacing: number }) {
  return (
    <Stack direction="row" spacing={spacing} sx={{ px: 4, py: 2, borderTop: 1, borderColor: 'divider', color: 'text.secondary' }}>
      {hints.map(([key, hint]) => (
        <Stack key={hint} direction="row" spacing={1.5} alignItems="center">
          <KeyCap>{key}</KeyCap>
          <Typography variant="caption">{hint}</Typography>
        </Stack>
      ))}
    </Stack>
  );
}

export function KeyCap({ children }: { children: ReactNode }) {
  return (
    <Box
      component="kbd"
      sx={{
        display: 'inline-block',
        px: 1.5,
        py: 0.25,
        minWidth: 22,
        textAlign: 'center',
        fontFamily: 'inherit',
        fontSize: 12,
        fontWeight: 600,
        lineHeight: 1.6,
        borderRadius: 1,
        border: 1,
        borderColor: 'divider',
        bgcolor: 'action.hover',
        color: 'text.secondary',
        whiteSpace: 'nowrap',
      }}
    >
      {children}
    </Box>
  );
}

function CommandRow({ command, selected, recent, onRun }: { command: Command; selected: boolean; recent: boolean; onRun: () => void }) {
  const Icon = ICONS[command.icon];
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (selected) ref.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [selected]);
  return (
    <ListItemButton
      ref={ref}
      role="option"
      aria-selected={selected}
      selected={selected}
      data-command-id={command.id}
      onClick={onRun}
      sx={{ borderRadius: 2, mx: 2, px: 3, py: 2, gap: 3 }}
    >
      <Icon sx={{ color: CATEGORY_COLORS[command.category], fontSize: 22, flex: 'none' }} />
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Stack direction="row" spacing={2} alignItems="center">
          <Typography variant="body2" sx={{ fontWeight: 600 }} noWrap>
            {command.label}
          </Typography>
          {recent && <Chip label="Recent" size="small" sx={{ height: 18, fontSize: 11 }} />}
        </Stack>
        <Typography variant="caption" color="text.secondary" noWrap component="div">
          {command.description}
        </Typography>
      </Box>
      {command.shortcut && <KeyCap>{command.shortcut}</KeyCap>}
    </ListItemButton>
  );
}

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  commands: readonly Command[];
}

/** Ctrl+K: every workspace command, filtered as the user types, recent ones first. */
export function CommandPalette({ open, onClose, commands }: CommandPaletteProps) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState<string[]>(() => loadRecentCommands(localStore));
  const input = useRef<HTMLInputElement>(null);

  const listing = useMemo(() => listCommands(commands, query, recent), [commands, query, recent]);
  const rows = listing.rows;

  useEffect(() => {
    if (!open) return;
    setQuery('');
    setSelected(0);
    const timer = window.setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [open]);

  // A new list starts at its first row.
  const rowIds = rows.map((row) => row.id).join('\n');
  useEffect(() => setSelected(0), [rowIds]);

  const run = (command: Command) => {
    const next = withRecentCommand(recent, command.id);
    setRecent(next);
    saveRecentCommands(localStore, next);
    onClose();
    command.action();
  };

  const latest = useRef({ rows, selected, run, onClose });
  latest.current = { rows, selected, run, onClose };
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      const { rows: current, selected: at } = latest.current;
      if (event.key === 'ArrowDown') {
        event.preventDefault();
        setSelected(Math.min(at + 1, Math.max(0, current.length - 1)));
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        setSelected(Math.max(at - 1, 0));
      } else if (event.key === 'Enter') {
        event.preventDefault();
        const command = current[at];
        if (command) latest.current.run(command);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        latest.current.onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  const showRecent = query.trim() === '' && listing.recentCount > 0;

  return (
    <Dialog
      open={open}
      onClose={onClose}
      disableEscapeKeyDown
      maxWidth="sm"
      fullWidth
      sx={{ '& .MuiDialog-container': { alignItems: 'flex-start' } }}
      slotProps={{ paper: { 'aria-label': 'Command palette', sx: { mt: '12vh', maxHeight: '70vh', display: 'flex', flexDirection: 'column', overflow: 'hidden' } } }}
    >
      <Stack direction="row" alignItems="center" spacing={2} sx={{ px: 4, py: 3, borderBottom: 1, borderColor: 'divider' }}>
        <SearchIcon sx={{ color: 'text.secondary' }} />
        <InputBase
          inputRef={input}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          placeholder="Search commands..."
          fullWidth
          inputProps={{ 'aria-label': 'Search commands', role: 'combobox', 'aria-expanded': true, 'aria-controls': 'command-palette-list' }}
          sx={{ fontSize: 16 }}
        />
        <KeyCap>Esc</KeyCap>
      </Stack>
      <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', py: 2 }}>
        {rows.length === 0 ? (
          <Typography color="text.secondary" sx={{ textAlign: 'center', py: 8 }}>
            No commands found
          </Typography>
        ) : (
          <List id="command-palette-list" role="listbox" aria-label="Commands" disablePadding>
            {rows.map((command, index) => (
              <Box key={command.id}>
                {showRecent && index === listing.recentCount && (
                  <Divider textAlign="left" sx={{ my: 1.5, mx: 3, fontSize: 11, fontWeight: 700, letterSpacing: '0.08em', color: 'text.secondary' }}>
                    ALL COMMANDS
                  </Divider>
                )}
                <CommandRow
                  command={command}
                  selected={index === selected}
                  recent={showRecent && index < listing.recentCount}
                  onRun={() => run(command)}
                />
              </Box>
            ))}
          </List>
        )}
      </Box>
      <KeyHints
        spacing={5}
        hints={[
          ['↑↓', 'Navigate'],
          ['Enter', 'Select'],
          ['Esc', 'Close'],
        ]}
      />
    </Dialog>
  );
}
