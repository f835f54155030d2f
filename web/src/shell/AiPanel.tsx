import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { Box, Dialog, DialogContent, IconButton, Paper, Stack, Tooltip, Typography, type PaperProps } from '@mui/material';
import AutoAwesomeIcon from '@mui/icons-material/AutoAwesome';
import CloseIcon from '@mui/icons-material/Close';
import CloseFullscreenIcon from '@mui/icons-material/CloseFullscreen';
import OpenInFullIcon from '@mui/icons-material/OpenInFull';
import PictureInPictureIcon from '@mui/icons-material/PictureInPicture';
import PushPinIcon from '@mui/icons-material/PushPin';
import { AiPanelContent, type AiPanelContentProps } from '../panel/AiPanelContent';
import { localStore } from '../storage/localStore';
import { AiPanelErrorFallback } from './AiPanelErrorFallback';
import { DraggablePaper } from './DraggablePaper';
import { ErrorBoundary } from './ErrorBoundary';
import {
  AI_DIALOG_WIDTH_KEY,
  AI_PANEL_MODE_KEY,
  AI_SIDEBAR_WIDTH_KEY,
  dialogWidthTooltip,
  dragSidebarWidth,
  fitSidebarToWindow,
  nextDialogWidth,
  parseAiPanelMode,
  parseDialogWidth,
  storedSidebarWidth,
  type AiDialogWidth,
  type AiPanelMode,
} from './layoutPrefs';

export interface PendingPrompt {
  prompt: string;
  page: number;
  autoSubmit: boolean;
}

export interface AiPanelLayout {
  mode: AiPanelMode;
  setMode: (mode: AiPanelMode) => void;
  sidebarWidth: number;
  setSidebarWidth: (width: number, store: boolean) => void;
  dialogWidth: AiDialogWidth;
  cycleDialogWidth: () => void;
}

/** The panel's stored placement and sizes. */
export function useAiPanelLayout(): AiPanelLayout {
  const [mode, setModeState] = useState<AiPanelMode>(() => parseAiPanelMode(localStore.getItem(AI_PANEL_MODE_KEY)));
  const [sidebarWidth, setWidth] = useState(() => storedSidebarWidth(localStore.getItem(AI_SIDEBAR_WIDTH_KEY)));
  const [dialogWidth, setDialogWidth] = useState<AiDialogWidth>(() => parseDialogWidth(localStore.getItem(AI_DIALOG_WIDTH_KEY)));
  return {
    mode,
    setMode: (next) => {
      setModeState(next);
      localStore.setItem(AI_PANEL_MODE_KEY, next);
    },
    sidebarWidth,
    setSidebarWidth: (width, store) => {
      setWidth(width);
      if (store) localStore.setItem(AI_SIDEBAR_WIDTH_KEY, String(Math.round(width)));
    },
    dialogWidth,
    cycleDialogWidth: () => {
      const next = nextDialogWidth(dialogWidth);
      setDialogWidth(next);
      localStore.setItem(AI_DIALOG_WIDTH_KEY, next);
    },
  };
}

function PanelHeader({ children }: { children: ReactNode }) {
  return (
    <Stack
      direction="row"
      alignItems="center"
      spacing={1}
      sx={{ px: 3, py: 2, borderBottom: 1, borderColor: 'divider', minHeight: 52 }}
    >
      <AutoAwesomeIcon fontSize="small" sx={{ color: 'primary.main' }} />
      <Typography component="h2" variant="subtitle1" sx={{ fontWeight: 700, flex: 1 }}>
        AI Tools
      </Typography>
      {children}
    </Stack>
  );
}

export interface AiPanelProps extends AiPanelContentProps {
  onClose: () => void;
}

/** The panel's body; a failure shows the recovery view, which the next document resets. */
function PanelBody({ onClose: _onClose, ...props }: AiPanelProps) {
  return (
    <ErrorBoundary fallback={(fallback) => <AiPanelErrorFallback {...fallback} />} resetKeys={[props.fileHash]}>
      {props.fileHash ? <AiPanelContent key={props.fileHash} {...props} /> : null}
    </ErrorBoundary>
  );
}

/** The panel pinned to the right of the viewer; its left edge resizes it. */
export function AiPanelSidebar({ layout, windowWidth, ...props }: AiPanelProps & { layout: AiPanelLayout; windowWidth: number }) {
  const width = fitSidebarToWindow(layout.sidebarWidth, windowWidth);
  const drag = useRef<{ pointer: number; startX: number; startWidth: number } | null>(null);

  const onDown = (event: ReactPointerEvent<HTMLElement>) => {
    event.preventDefault();
    drag.current = { pointer: event.pointerId, startX: event.clientX, startWidth: width };
    event.currentTarget.setPointerCapture(event.pointerId);
    document.body.style.userSelect = 'none';
  };
  const onMove = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    layout.setSidebarWidth(dragSidebarWidth(current.startWidth + current.startX - event.clientX, windowWidth), false);
  };
  const onUp = (event: ReactPointerEvent<HTMLElement>) => {
    if (drag.current?.pointer !== event.pointerId) return;
    drag.current = null;
    document.body.style.userSelect = '';
    layout.setSidebarWidth(width, true);
  };

  return (
    <Box
      component="aside"
      aria-label="AI Tools"
      data-no-print=""
      sx={{ width, flex: 'none', position: 'relative', display: 'flex', flexDirection: 'column', minHeight: 0, borderLeft: 1, borderColor: 'divider', bgcolor: 'background.paper' }}
    >
      <Box
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize AI panel"
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        sx={{ position: 'absolute', left: -3, top: 0, bottom: 0, width: 6, cursor: 'col-resize', zIndex: 2, touchAction: 'none', '&:hover': { bgcolor: 'primary.main' } }}
      />
      <PanelHeader>
        <Tooltip title="Pop out into a floating window">
          <IconButton size="small" aria-label="Pop out into a floating window" onClick={() => layout.setMode('popout')}>
            <PictureInPictureIcon fontSize="small" />
          </IconButton>
        </Tooltip>
        <Tooltip title="Close AI panel">
          <IconButton size="small" aria-label="Close AI panel" onClick={props.onClose}>
            <CloseIcon fontSize="small" />
          </IconButton>
        </Tooltip>
      </PanelHeader>
      <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto' }}>
        <PanelBody {...props} />
      </Box>
    </Box>
  );
}

/** The floating (or, on narrow screens, full-screen) form of the panel. */
export function AiPanelDialog({ layout, fullScreen, ...props }: AiPanelProps & { layout: AiPanelLayout; fullScreen: boolean }) {
  const expandLabel = dialogWidthTooltip(layout.dialogWidth);
  return (
    <Dialog
      open
      onClose={props.onClose}
      fullScreen={fullScreen}
      fullWidth
      maxWidth={layout.dialogWidth}
      aria-labelledby="ai-dialog-title"
      PaperComponent={DraggablePaper as typeof Paper}
      slotProps={{ paper: { draggable: !fullScreen } as PaperProps }}
    >
      <Stack
        data-drag-handle=""
        direction="row"
        alignItems="center"
        spacing={1}
        sx={{ px: 3, py: 2, borderBottom: 1, borderColor: 'divider', cursor: fullScreen ? 'default' : 'move' }}
      >
        <AutoAwesomeIcon fontSize="small" sx={{ color: 'primary.main' }} />
        <Typography id="ai-dialog-title" component="h2" variant="subtitle1" sx={{ fontWeight: 700, flex: 1 }}>
          AI Tools
        </Typography>
        {!fullScreen && (
          <>
            <Tooltip title={expandLabel}>
              <IconButton size="small" aria-label={expandLabel} onClick={layout.cycleDialogWidth}>
                {layout.dialogWidth === 'xl' ? <CloseFullscreenIcon fontSize="small" /> : <OpenInFullIcon fontSize="small" />}
              </IconButton>
            </Tooltip>
            <Tooltip title="Pin to right sidebar">
              <IconButton size="small" aria-label="Pin to right sidebar" onClick={() => layout.setMode('side')}>
                <PushPinIcon fontSize="small" />
              </IconButton>
            </Tooltip>
          </>
        )}
        <Tooltip title="Close AI panel">
          <IconButton size="small" aria-label="Close AI panel" onClick={props.onClose}>
            <CloseIcon fontSize="small" />
          </IconButton>
        </Tooltip>
      </Stack>
      <DialogContent sx={{ p: 0 }}>
        <PanelBody {...props} />
      </DialogContent>
    </Dialog>
  );
}
