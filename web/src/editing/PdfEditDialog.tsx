import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import {
  Alert,
  Box,
  Button,
  Chip,
  CircularProgress,
  Dialog,
  IconButton,
  List,
  ListItemButton,
  ListItemIcon,
  ListItemText,
  Paper,
  Snackbar,
  Stack,
  Tooltip,
  Typography,
  type PaperProps,
} from '@mui/material';
import { alpha, useTheme } from '@mui/material/styles';
import BrandingWatermarkIcon from '@mui/icons-material/BrandingWatermark';
import BuildIcon from '@mui/icons-material/Build';
import CallSplitIcon from '@mui/icons-material/CallSplit';
import CloseIcon from '@mui/icons-material/Close';
import CompressIcon from '@mui/icons-material/Compress';
import DrawIcon from '@mui/icons-material/Draw';
import ImageIcon from '@mui/icons-material/Image';
import MergeTypeIcon from '@mui/icons-material/MergeType';
import PersonOffIcon from '@mui/icons-material/PersonOff';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import SwapVertIcon from '@mui/icons-material/SwapVert';
import TextFieldsIcon from '@mui/icons-material/TextFields';
import VerifiedUserIcon from '@mui/icons-material/VerifiedUser';
import VisibilityOffIcon from '@mui/icons-material/VisibilityOff';
import { DraggablePaper } from '../shell/DraggablePaper';
import { useWindowWidth } from '../shell/layoutPrefs';
import { showInWorkspace, workspaceDocument, type EditedDoc } from './api';
import {
  EDITS_APPLIED_NOTICE,
  lastUsedTool,
  rememberTool,
  SOURCE_CHANGED_WARNING,
  SOURCE_CHANGED_WARNING_MS,
  sourceChange,
  TOOLS,
  toolInfo,
  type SourceDocument,
  type ToolId,
} from './hubState';
import { errorText } from './pageOps';
import { ACCENT, ACCENT_END } from './ToolParts';
import type { EditToolProps } from './toolProps';

/** Below this window width the hub fills the screen and its tool list shows icons only. */
const SMALL_SCREEN_WIDTH = 600;

const ICONS: Record<ToolId, ComponentType<{ fontSize?: 'small' | 'medium' }>> = {
  watermark: BrandingWatermarkIcon,
  merge: MergeTypeIcon,
  split: CallSplitIcon,
  reorder: SwapVertIcon,
  text: TextFieldsIcon,
  'text-inline': TextFieldsIcon,
  redact: VisibilityOffIcon,
  'pii-redact': PersonOffIcon,
  images: ImageIcon,
  signature: DrawIcon,
  'digital-signature': VerifiedUserIcon,
  annotations: StickyNote2Icon,
  tools: BuildIcon,
  'reduce-size': CompressIcon,
};

type ToolView = ComponentType<EditToolProps>;
type ToolLoader = () => Promise<{ default: ToolView }>;

// Tool views are loaded on first use; tools without a loader are not in this version yet.
const LOADERS: Partial<Record<ToolId, ToolLoader>> = {
  merge: () => import('./PdfEditMerge').then((m) => ({ default: m.PdfEditMerge })),
  split: () => import('./PdfEditSplit').then((m) => ({ default: m.PdfEditSplit })),
  reorder: () => import('./PdfEditReorder').then((m) => ({ default: m.PdfEditReorder })),
  redact: () => import('../privacy/PdfEditRedact').then((m) => ({ default: m.PdfEditRedact })),
  'pii-redact': () => import('../privacy/PdfEditPiiRedact').then((m) => ({ default: m.PdfEditPiiRedact })),
  tools: () => import('./PdfEditPageTools').then((m) => ({ default: m.PdfEditPageTools })),
  annotations: () => import('./PdfEditAnnotations').then((m) => ({ default: m.PdfEditAnnotations })),
  text: () => import('./PdfEditText').then((m) => ({ default: m.PdfEditText })),
  'text-inline': () => import('./PdfEditTextInline').then((m) => ({ default: m.PdfEditTextInline })),
  watermark: () => import('./PdfEditWatermark').then((m) => ({ default: m.PdfEditWatermark })),
  'reduce-size': () => import('./PdfEditCompress').then((m) => ({ default: m.PdfEditCompress })),
  'digital-signature': () => import('./PdfEditDigitalSignature').then((m) => ({ default: m.PdfEditDigitalSignature })),
  signature: () => import('./PdfEditSignature').then((m) => ({ default: m.PdfEditSignature })),
  images: () => import('./PdfEditImages').then((m) => ({ default: m.PdfEditImages })),
};

const VIEWS: Partial<Record<ToolId, ToolView>> = Object.fromEntries(
  Object.entries(LOADERS).map(([id, load]) => [id, lazy(load)]),
) as Partial<Record<ToolId, ToolView>>;

function Centered({ children }: { children: ReactNode }) {
  return <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'center', minHeight: 200 }}>{children}</Box>;
}

export interface PdfEditDialogProps {
  open: boolean;
  /** The workspace's open document. */
  source: SourceDocument;
  currentPage: number;
  onClose: () => void;
  notify: (message: string) => void;
  /** Closes the hub and opens the AI panel (the PII tool offers it after a redaction). */
  onOpenAiPanel?: () => void;
}

/**
 * The edit hub: one dialog for every editing tool, working on a copy of the open document. Each
 * tool's result becomes the new working copy (so edits chain) and is shown in the workspace at
 * once; closing after edits makes sure the workspace holds the last one.
 */
export function PdfEditDialog({ open, source, currentPage, onClose, notify, onOpenAiPanel }: PdfEditDialogProps) {
  const theme = useTheme();
  const dark = theme.palette.mode === 'dark';
  const small = useWindowWidth() < SMALL_SCREEN_WIDTH;
  const [toolId, setToolId] = useState<ToolId>(lastUsedTool);
  const [working, setWorking] = useState<EditedDoc | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [modified, setModified] = useState(false);
  const [warning, setWarning] = useState(false);

  const workingRef = useRef<EditedDoc | null>(null);
  const modifiedRef = useRef(false);
  const sourceRef = useRef(source);
  const generation = useRef(0);

  const takeWorking = useCallback((doc: EditedDoc | null) => {
    workingRef.current = doc;
    setWorking(doc);
  }, []);

  /** Reads the workspace's document as the working copy; a later read or edit wins. */
  const loadFromWorkspace = useCallback(async () => {
    const mine = ++generation.current;
    setLoadError(null);
    try {
      const doc = await workspaceDocument();
      if (generation.current === mine) takeWorking(doc);
    } catch (reason) {
      console.error('[edit] could not read the open document:', reason);
      if (generation.current === mine) setLoadError(errorText(reason, 'The open document could not be read'));
    }
  }, [takeWorking]);

  // Opening takes the workspace's document as the working copy, unedited.
  useEffect(() => {
    if (!open) return;
    sourceRef.current = source;
    modifiedRef.current = false;
    setModified(false);
    setWarning(false);
    takeWorking(null);
    void loadFromWorkspace();
    void LOADERS[lastUsedTool()]?.();
    // Only the opening matters here; later changes of the source are handled below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // The workspace's document changed while the hub is open.
  const { docId, fileHash, pageCount } = source;
  useEffect(() => {
    if (!open) return;
    const next = { docId, fileHash, pageCount };
    const action = sourceChange(sourceRef.current, next, workingRef.current?.fileHash ?? null, modifiedRef.current);
    sourceRef.current = next;
    if (action === 'adopt') void loadFromWorkspace();
    else if (action === 'warn') setWarning(true);
  }, [open, docId, fileHash, pageCount, loadFromWorkspace]);

  const onEdited = useCallback(
    async (doc: EditedDoc) => {
      // An edit supersedes any read of the workspace's document still on its way.
      generation.current += 1;
      takeWorking(doc);
      modifiedRef.current = true;
      setModified(true);
      try {
        await showInWorkspace(doc);
      } catch (reason) {
        // The working copy stays; closing the hub hands it to the workspace again.
        console.error('Failed to update working file:', reason);
      }
    },
    [takeWorking],
  );

  const selectTool = useCallback((id: ToolId) => {
    rememberTool(id);
    setToolId(id);
  }, []);

  const close = () => {
    const copy = workingRef.current;
    if (modifiedRef.current && copy) {
      // The live update normally put the copy in place already.
      const applied = sourceRef.current.fileHash === copy.fileHash ? Promise.resolve() : showInWorkspace(copy);
      applied.then(
        () => notify(EDITS_APPLIED_NOTICE),
        (reason: unknown) => {
          console.error('[edit] could not apply the edits:', reason);
          notify(`Failed to apply your edits: ${errorText(reason, 'Unknown error')}`);
        },
      );
    }
    onClose();
  };

  // The hub closes as it would by its close button (edits handed over), then the panel opens.
  const openAiPanel = () => {
    close();
    onOpenAiPanel?.();
  };

  const tool = toolInfo(toolId);
  const View = VIEWS[toolId];
  const HeaderIcon = ICONS[toolId];
  const chrome = dark ? '#252525' : '#fafafa';
  const content = dark ? '#1e1e1e' : '#ffffff';

  let body: ReactNode;
  if (!View) {
    body = (
      <Alert severity="info" variant="outlined" sx={{ borderColor: alpha(ACCENT, 0.4) }}>
        Coming soon
      </Alert>
    );
  } else if (loadError) {
    body = <Alert severity="error">{loadError}</Alert>;
  } else if (!working) {
    body = (
      <Centered>
        <CircularProgress aria-label="Loading document" />
      </Centered>
    );
  } else {
    body = (
      <Suspense
        fallback={
          <Centered>
            <CircularProgress aria-label="Loading tool" />
          </Centered>
        }
      >
        <View
          file={working}
          pageCount={working.pageCount}
          currentPage={currentPage}
          onEdited={onEdited}
          onSwitchTool={selectTool}
          onOpenAiPanel={onOpenAiPanel && openAiPanel}
        />
      </Suspense>
    );
  }

  return (
    <>
      <Dialog
        open={open}
        onClose={close}
        fullScreen={small}
        fullWidth
        maxWidth="md"
        aria-labelledby="pdf-edit-title"
        PaperComponent={DraggablePaper as typeof Paper}
        slotProps={{
          paper: {
            draggable: !small,
            sx: { minHeight: small ? undefined : 500, borderRadius: small ? 0 : '12px', overflow: 'hidden', display: 'flex', flexDirection: 'column' },
          } as PaperProps,
        }}
      >
        <Stack
          data-drag-handle=""
          direction="row"
          alignItems="center"
          spacing={1.5}
          sx={{ px: 2.5, py: 1.75, bgcolor: chrome, borderBottom: 1, borderColor: 'divider', cursor: small ? 'default' : 'move', flex: 'none' }}
        >
          <Box
            sx={{
              width: 40,
              height: 40,
              flex: 'none',
              borderRadius: '10px',
              background: `linear-gradient(135deg, ${ACCENT} 0%, ${ACCENT_END} 100%)`,
              color: '#fff',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
            }}
          >
            <HeaderIcon />
          </Box>
          <Box sx={{ flex: 1, minWidth: 0 }}>
            <Stack direction="row" alignItems="center" spacing={1}>
              <Typography id="pdf-edit-title" component="h2" variant="h6" sx={{ fontWeight: 700, lineHeight: 1.2 }}>
                Edit PDF
              </Typography>
              {modified && <Chip size="small" label="Modified" sx={{ height: 20, fontWeight: 600, bgcolor: alpha(ACCENT, 0.15), color: ACCENT }} />}
            </Stack>
            <Typography variant="caption" color="text.secondary" noWrap title={working?.name} sx={{ display: 'block' }}>
              {working?.name ?? '\u00a0'}
            </Typography>
          </Box>
          <Tooltip title="Close">
            <IconButton aria-label="Close" onClick={close}>
              <CloseIcon />
            </IconButton>
          </Tooltip>
        </Stack>

        <Box sx={{ display: 'flex', flex: 1, minHeight: 0 }}>
          <Box component="nav" aria-label="Editing tools" sx={{ width: small ? 60 : 180, flex: 'none', bgcolor: chrome, borderRight: 1, borderColor: 'divider', overflowY: 'auto' }}>
            <List dense disablePadding>
              {TOOLS.map((entry) => {
                const Icon = ICONS[entry.id];
                const current = entry.id === toolId;
                const item = (
                  <ListItemButton
                    key={entry.id}
                    selected={current}
                    aria-current={current ? 'page' : undefined}
                    aria-label={small ? entry.label : undefined}
                    onClick={() => selectTool(entry.id)}
                    sx={{
                      py: 1,
                      justifyContent: small ? 'center' : 'flex-start',
                      borderRight: '3px solid',
                      borderRightColor: current ? ACCENT : 'transparent',
                      color: current ? ACCENT : 'text.primary',
                      '&.Mui-selected, &.Mui-selected:hover': { bgcolor: alpha(ACCENT, 0.1) },
                    }}
                  >
                    <ListItemIcon sx={{ minWidth: small ? 0 : 34, color: current ? ACCENT : 'text.secondary' }}>
                      <Icon fontSize="small" />
                    </ListItemIcon>
                    {!small && <ListItemText primary={entry.label} slotProps={{ primary: { sx: { fontWeight: current ? 700 : 500, fontSize: 14 } } }} />}
                  </ListItemButton>
                );
                return small ? (
                  <Tooltip key={entry.id} title={entry.label} placement="right">
                    {item}
                  </Tooltip>
                ) : (
                  item
                );
              })}
            </List>
          </Box>
          <Box sx={{ flex: 1, minWidth: 0, overflowY: 'auto', bgcolor: content, p: { xs: 2, sm: 3 } }}>
            <Typography variant="body2" color="text.secondary" sx={{ mb: 2.5, pb: 1.5, borderBottom: 1, borderColor: 'divider' }}>
              {tool.description}
            </Typography>
            {/* Keyed by tool: switching tools discards the state of the one left. */}
            <Box key={toolId}>{body}</Box>
          </Box>
        </Box>

        <Stack direction="row" justifyContent="flex-end" sx={{ px: 2.5, py: 1.5, bgcolor: chrome, borderTop: 1, borderColor: 'divider', flex: 'none' }}>
          <Button onClick={close}>Close</Button>
        </Stack>
      </Dialog>
      <Snackbar
        open={open && warning}
        autoHideDuration={SOURCE_CHANGED_WARNING_MS}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}
        onClose={(_, reason) => {
          if (reason !== 'clickaway') setWarning(false);
        }}
      >
        <Alert severity="warning" variant="filled" onClose={() => setWarning(false)}>
          {SOURCE_CHANGED_WARNING}
        </Alert>
      </Snackbar>
    </>
  );
}
