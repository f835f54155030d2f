import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { Box, Divider, IconButton, ListItemIcon, ListItemText, Menu, MenuItem, Paper, Tooltip, Typography } from '@mui/material';
import MoreHorizIcon from '@mui/icons-material/MoreHoriz';
import BorderColorIcon from '@mui/icons-material/BorderColor';
import DragIndicatorIcon from '@mui/icons-material/DragIndicator';
import FitScreenIcon from '@mui/icons-material/FitScreen';
import FormatUnderlinedIcon from '@mui/icons-material/FormatUnderlined';
import HighlightAltIcon from '@mui/icons-material/HighlightAlt';
import MenuOpenIcon from '@mui/icons-material/MenuOpen';
import PrintIcon from '@mui/icons-material/Print';
import RotateLeftIcon from '@mui/icons-material/RotateLeft';
import RotateRightIcon from '@mui/icons-material/RotateRight';
import SearchIcon from '@mui/icons-material/Search';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import StrikethroughSIcon from '@mui/icons-material/StrikethroughS';
import ViewSidebarIcon from '@mui/icons-material/ViewSidebar';
import ZoomInIcon from '@mui/icons-material/ZoomIn';
import ZoomOutIcon from '@mui/icons-material/ZoomOut';
import { localStore } from '../storage/localStore';
import { HighlightColorPicker } from './HighlightColorPicker';
import { keepInside, parseToolbarPosition, TOOLBAR_POSITION_KEY, TOOLBAR_TOP, type ToolbarPosition } from './toolbarPosition';

const TOUCH_TARGET = 44;

function isMac(): boolean {
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

export interface ViewerToolbarProps {
  narrow: boolean;
  /**
   * How much room the viewer gives: "full" shows every control; "compact" moves fit, rotate and
   * print into a menu; "tight" also drops the zoom and page read-outs.
   */
  density: 'full' | 'compact' | 'tight';
  railOpen: boolean;
  onToggleRail: () => void;
  onFind: () => void;
  onHighlight: () => void;
  onNote: () => void;
  onUnderline: () => void;
  onStrikethrough: () => void;
  areaSelectMode: boolean;
  onToggleAreaMode: () => void;
  highlightColor: string;
  onHighlightColor: (color: string) => void;
  onZoomIn: () => void;
  onZoomOut: () => void;
  onFitWidth: () => void;
  onRotateLeft: () => void;
  onRotateRight: () => void;
  onPrint: () => void;
  scale: number;
  pageLabel: string;
}

function ToolButton({ label, onClick, children, active, size }: { label: string; onClick: () => void; children: ReactNode; active?: boolean; size?: number }) {
  return (
    <Tooltip title={label}>
      <IconButton
        aria-label={label}
        aria-pressed={active}
        onClick={onClick}
        color={active ? 'primary' : 'default'}
        size={size ? 'medium' : 'small'}
        sx={{
          ...(size ? { width: size, height: size } : {}),
          ...(active ? { bgcolor: 'action.selected' } : {}),
        }}
      >
        {children}
      </IconButton>
    </Tooltip>
  );
}

/** The floating toolbar over the pages; its grip moves it and a double-click on the grip puts it back. */
export function ViewerToolbar(props: ViewerToolbarProps) {
  const { narrow } = props;
  const size = narrow ? TOUCH_TARGET : undefined;
  const paper = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<ToolbarPosition | null>(() => parseToolbarPosition(localStore.getItem(TOOLBAR_POSITION_KEY)));
  const drag = useRef<{ pointer: number; dx: number; dy: number; moved: boolean } | null>(null);
  const latestPosition = useRef(position);
  latestPosition.current = position;
  const [, setTick] = useState(0);

  // A stored position from a larger window is pulled back inside this one.
  useLayoutEffect(() => {
    const element = paper.current;
    const area = element?.parentElement;
    if (!element || !area || position === null) return;
    const inside = keepInside(position, { width: element.offsetWidth, height: element.offsetHeight }, { width: area.clientWidth, height: area.clientHeight });
    if (inside.x !== position.x || inside.y !== position.y) setPosition(inside);
  });

  useEffect(() => {
    const onResize = () => setTick((n) => n + 1);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const onGripDown = (event: ReactPointerEvent<HTMLElement>) => {
    const element = paper.current;
    const area = element?.parentElement;
    if (!element || !area) return;
    event.preventDefault();
    const box = element.getBoundingClientRect();
    drag.current = { pointer: event.pointerId, dx: event.clientX - box.left, dy: event.clientY - box.top, moved: false };
    event.currentTarget.setPointerCapture(event.pointerId);
  };

  const onGripMove = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    const element = paper.current;
    const area = element?.parentElement;
    if (!current || current.pointer !== event.pointerId || !element || !area) return;
    const bounds = area.getBoundingClientRect();
    current.moved = true;
    setPosition(
      keepInside(
        { x: event.clientX - bounds.left - current.dx, y: event.clientY - bounds.top - current.dy },
        { width: element.offsetWidth, height: element.offsetHeight },
        { width: area.clientWidth, height: area.clientHeight },
      ),
    );
  };

  const onGripUp = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    drag.current = null;
    // A press without a move (such as the clicks of a double-click) leaves the stored place alone.
    const placed = latestPosition.current;
    if (current.moved && placed) {
      localStore.setItem(TOOLBAR_POSITION_KEY, JSON.stringify({ x: Math.round(placed.x), y: Math.round(placed.y) }));
    }
  };

  const reset = () => {
    drag.current = null;
    setPosition(null);
    localStore.removeItem(TOOLBAR_POSITION_KEY);
  };

  const [moreAnchor, setMoreAnchor] = useState<HTMLElement | null>(null);
  const compact = props.density !== 'full';
  const readOuts = props.density !== 'tight';
  const more = (action: () => void) => () => {
    setMoreAnchor(null);
    action();
  };

  const find = `Find (${isMac() ? '⌘' : 'Ctrl'}+F)`;
  const placement =
    position === null
      ? { left: '50%', top: TOOLBAR_TOP, transform: 'translateX(-50%)' }
      : { left: position.x, top: position.y };

  return (
    <Paper
      ref={paper}
      role="toolbar"
      aria-label="Document tools"
      data-viewer-toolbar=""
      elevation={6}
      sx={{
        position: 'absolute',
        zIndex: 5,
        ...placement,
        display: 'flex',
        alignItems: 'center',
        gap: 0.5,
        px: 1,
        py: 0.5,
        borderRadius: 3,
        maxWidth: 'calc(100% - 16px)',
        overflowX: 'auto',
        bgcolor: (theme) => (theme.palette.mode === 'dark' ? 'rgba(30, 30, 30, 0.92)' : 'rgba(255, 255, 255, 0.94)'),
        backdropFilter: 'blur(8px)',
        border: 1,
        borderColor: 'divider',
        '@media print': { display: 'none' },
      }}
    >
      <Tooltip title="Drag to move (double-click to reset)">
        <Box
          role="button"
          tabIndex={0}
          aria-label="Drag to move (double-click to reset)"
          onPointerDown={onGripDown}
          onPointerMove={onGripMove}
          onPointerUp={onGripUp}
          onPointerCancel={onGripUp}
          onDoubleClick={reset}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault();
              reset();
            }
          }}
          sx={{ display: 'grid', placeItems: 'center', cursor: 'grab', color: 'text.secondary', touchAction: 'none', px: 0.25, borderRadius: 1, '&:active': { cursor: 'grabbing' } }}
        >
          <DragIndicatorIcon fontSize="small" />
        </Box>
      </Tooltip>
      <ToolButton label={props.railOpen ? 'Hide Sidebar' : 'Show Sidebar'} onClick={props.onToggleRail} size={size}>
        {props.railOpen ? <MenuOpenIcon fontSize="small" /> : <ViewSidebarIcon fontSize="small" />}
      </ToolButton>
      <ToolButton label={find} onClick={props.onFind} size={size}>
        <SearchIcon fontSize="small" />
      </ToolButton>
      <Divider orientation="vertical" flexItem sx={{ mx: 0.5 }} />
      <ToolButton label="Highlight (H)" onClick={props.onHighlight} size={size}>
        <BorderColorIcon fontSize="small" />
      </ToolButton>
      {!narrow && (
        <>
          <ToolButton label="Note (N)" onClick={props.onNote}>
            <StickyNote2Icon fontSize="small" />
          </ToolButton>
          <ToolButton label="Underline (U)" onClick={props.onUnderline}>
            <FormatUnderlinedIcon fontSize="small" />
          </ToolButton>
          <ToolButton label="Strikethrough (S)" onClick={props.onStrikethrough}>
            <StrikethroughSIcon fontSize="small" />
          </ToolButton>
          <ToolButton
            label={props.areaSelectMode ? 'Area Highlight (Active)' : 'Area Highlight'}
            onClick={props.onToggleAreaMode}
            active={props.areaSelectMode}
          >
            <HighlightAltIcon fontSize="small" />
          </ToolButton>
          <HighlightColorPicker value={props.highlightColor} onChange={props.onHighlightColor} />
        </>
      )}
      <Divider orientation="vertical" flexItem sx={{ mx: 0.5 }} />
      <ToolButton label="Zoom Out (-)" onClick={props.onZoomOut} size={size}>
        <ZoomOutIcon fontSize="small" />
      </ToolButton>
      {readOuts && (
        <Typography
          variant="caption"
          aria-live="polite"
          aria-label={`Zoom ${Math.round(props.scale * 100)}%`}
          sx={{ minWidth: 38, textAlign: 'center', fontVariantNumeric: 'tabular-nums', fontWeight: 600 }}
        >
          {Math.round(props.scale * 100)}%
        </Typography>
      )}
      <ToolButton label="Zoom In (+)" onClick={props.onZoomIn} size={size}>
        <ZoomInIcon fontSize="small" />
      </ToolButton>
      {!narrow && compact && (
        <>
          <Tooltip title="More tools">
            <IconButton
              size="small"
              aria-label="More tools"
              aria-haspopup="menu"
              aria-expanded={moreAnchor ? 'true' : undefined}
              onClick={(event) => setMoreAnchor(event.currentTarget)}
            >
              <MoreHorizIcon fontSize="small" />
            </IconButton>
          </Tooltip>
          <Menu anchorEl={moreAnchor} open={moreAnchor !== null} onClose={() => setMoreAnchor(null)}>
            <MenuItem onClick={more(props.onFitWidth)}>
              <ListItemIcon>
                <FitScreenIcon fontSize="small" />
              </ListItemIcon>
              <ListItemText>Fit to Width (0)</ListItemText>
            </MenuItem>
            <MenuItem onClick={more(props.onRotateLeft)}>
              <ListItemIcon>
                <RotateLeftIcon fontSize="small" />
              </ListItemIcon>
              <ListItemText>Rotate Left</ListItemText>
            </MenuItem>
            <MenuItem onClick={more(props.onRotateRight)}>
              <ListItemIcon>
                <RotateRightIcon fontSize="small" />
              </ListItemIcon>
              <ListItemText>Rotate Right</ListItemText>
            </MenuItem>
            <MenuItem onClick={more(props.onPrint)}>
              <ListItemIcon>
                <PrintIcon fontSize="small" />
              </ListItemIcon>
              <ListItemText>Print</ListItemText>
            </MenuItem>
          </Menu>
        </>
      )}
      {!narrow && !compact && (
        <>
          <ToolButton label="Fit to Width (0)" onClick={props.onFitWidth}>
            <FitScreenIcon fontSize="small" />
          </ToolButton>
          <Divider orientation="vertical" flexItem sx={{ mx: 0.5 }} />
          <ToolButton label="Rotate Left" onClick={props.onRotateLeft}>
            <RotateLeftIcon fontSize="small" />
          </ToolButton>
          <ToolButton label="Rotate Right" onClick={props.onRotateRight}>
            <RotateRightIcon fontSize="small" />
          </ToolButton>
          <ToolButton label="Print" onClick={props.onPrint}>
            <PrintIcon fontSize="small" />
          </ToolButton>
        </>
      )}
      {readOuts && props.pageLabel && (
        <>
          <Divider orientation="vertical" flexItem sx={{ mx: 0.5 }} />
          <Typography
            variant="caption"
            color="text.secondary"
            sx={{ px: 1, whiteSpace: 'nowrap', fontVariantNumeric: 'tabular-nums' }}
            aria-label={`Page ${props.pageLabel.replace(' / ', ' of ')}`}
          >
            {props.pageLabel}
          </Typography>
        </>
      )}
    </Paper>
  );
}
