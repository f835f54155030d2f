import { useRef, type ChangeEvent, type ReactNode } from 'react';
import { AppBar, Box, Button, Chip, IconButton, Link, Stack, Tooltip, Typography } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { keyframes } from '@mui/material/styles';
import { Link as RouterLink } from 'react-router-dom';
import { invoke, isDesktop } from '../bridge';
import { formatBytes } from '../storage/api';
import { encryptionToggleLabel } from '../storage/EncryptionSettings';
import { serviceUrl } from './appInfo';
import type { CoBrand } from './coBrand';
import { ComingSoonButton, comingSoon } from './ComingSoon';
import { DeveloperMenu, type DeveloperDialog } from './DeveloperMenu';
import { Logo } from './Header';
import { OverflowRow, type RowAction } from './OverflowRow';
import { ThemeToggle } from './ThemeToggle';

const pulse = keyframes`
  0% { box-shadow: 0 0 0 0 rgba(23, 163, 150, 0.55); }
  70% { box-shadow: 0 0 0 10px rgba(23, 163, 150, 0); }
  100% { box-shadow: 0 0 0 0 rgba(23, 163, 150, 0); }
`;

export interface WorkspaceHeaderProps {
  /** Fully transparent (still usable) while a dialog sits over the page. */
  faded: boolean;
  coBrand: CoBrand | null;
  fileName: string | null;
  fileSize: number;
  hasDocument: boolean;
  onCloseDocument: () => void;
  onChooseFile: (file: File) => void;
  isProcessingText: boolean;
  aiOpen: boolean;
  aiPulse: boolean;
  onToggleAi: () => void;
  onDownload: () => void;
  ocrPageCount: number;
  buildingSearchable: boolean;
  onSearchableCopy: () => void;
  onEditPdf: () => void;
  exporting: boolean;
  onExport: () => void;
  onDeleteData: () => void;
  encryptionMode: 'auto' | 'custom';
  encryptionOpen: boolean;
  onToggleEncryption: () => void;
  onOpenDeveloperDialog: (dialog: DeveloperDialog) => void;
  /** The encryption settings strip, shown under the button rows. */
  children?: ReactNode;
}

function BlogLink() {
  if (!isDesktop()) {
    return (
      <Link component={RouterLink} to="/blog" underline="hover" color="text.secondary" sx={{ fontSize: 14, fontWeight: 500 }}>
        Blog
      </Link>
    );
  }
  // The desktop window stays on the workspace; the blog opens in the system browser.
  return (
    <Link
      component="button"
      underline="hover"
      color="text.secondary"
      sx={{ fontSize: 14, fontWeight: 500 }}
      onClick={() => {
        invoke('opener.openUrl', { url: `${serviceUrl()}/blog` }).catch((error: unknown) => {
          console.error('[blog-link] opener invoke failed:', error);
        });
      }}
    >
      Blog
    </Link>
  );
}

function CoBrandChip({ coBrand }: { coBrand: CoBrand }) {
  const back = coBrand.returnUrl;
  const label = back ? `← Back to ${coBrand.partnerName} · Powered by Kelvra` : `From ${coBrand.partnerName} · Powered by Kelvra`;
  const open = () => {
    if (!back) return;
    if (isDesktop() && /^https?:/i.test(back)) {
      invoke('opener.openUrl', { url: back }).catch((error: unknown) => console.error('[co-brand] opener invoke failed:', error));
    } else {
      window.location.assign(back);
    }
  };
  return (
    <Chip
      size="small"
      variant="outlined"
      color="primary"
      label={label}
      {...(back ? { onClick: open, clickable: true } : {})}
      sx={{ fontWeight: 600, maxWidth: 320 }}
    />
  );
}

const rowButton = { whiteSpace: 'nowrap', flex: 'none', borderRadius: 2, px: 2.5 } as const;

// What leaves the action row first when the window is narrow: features not in this version,
// then the rarely used ones. Opening, the AI panel, editing, downloading and the encryption
// toggle always stay on the row.
const COLLAPSE_ORDER = ['batch', 'collections', 'extract', 'searchable', 'delete', 'export'] as const;

/** The workspace header: identity and document on the first row, the workspace's actions on the second. */
export function WorkspaceHeader(props: WorkspaceHeaderProps) {
  const input = useRef<HTMLInputElement>(null);
  const doc = props.hasDocument;
  const aiLabel = props.isProcessingText ? '⏳ Processing...' : props.aiOpen ? '✨ AI Open' : '✨ AI Tools';

  const onPick = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file) props.onChooseFile(file);
  };

  const chooseFile = () => input.current?.click();
  const searchableLabel = props.buildingSearchable ? '⏳ Building…' : '🔍 Searchable copy';
  const exportLabel = props.exporting ? 'Exporting...' : '💾 Export';
  const encryptionLabel = encryptionToggleLabel(props.encryptionMode, props.encryptionOpen);
  const comingSoonAction = (key: string, label: string, feature: string, tourId?: string): RowAction => ({
    key,
    control: <ComingSoonButton size="small" variant="outlined" sx={rowButton} label={label} tooltip={comingSoon(feature)} data-tour-id={tourId} />,
    menu: { label, unavailable: comingSoon(feature) },
  });
  const actions: RowAction[] = [
    {
      key: 'choose',
      control: (
        <Button size="small" variant="outlined" sx={rowButton} onClick={chooseFile} data-tour-id="upload-button">
          📁 Choose PDF
        </Button>
      ),
      menu: { label: '📁 Choose PDF', onSelect: chooseFile },
    },
    {
      key: 'ai',
      control: (
        <Button
          size="small"
          variant="contained"
          disabled={!doc || props.isProcessingText}
          onClick={props.onToggleAi}
          aria-pressed={props.aiOpen}
          data-tour-id="ai-button"
          sx={{ ...rowButton, ...(props.aiPulse ? { animation: `${pulse} 2s infinite` } : {}) }}
        >
          {aiLabel}
        </Button>
      ),
      menu: { label: aiLabel, onSelect: props.onToggleAi, disabled: !doc || props.isProcessingText },
    },
    comingSoonAction('collections', '📁 Collections', 'Collections', 'collections-button'),
    comingSoonAction('batch', '🔍 Batch Images', 'Batch image analysis'),
    comingSoonAction('extract', '📐 Extract', 'Table and figure extraction', 'extractions-button'),
    {
      key: 'edit',
      control: (
        <Button size="small" variant="outlined" sx={rowButton} disabled={!doc} onClick={props.onEditPdf} data-tour-id="edit-button">
          ✏️ Edit PDF
        </Button>
      ),
      menu: { label: '✏️ Edit PDF', onSelect: props.onEditPdf, disabled: !doc },
    },
    {
      key: 'download',
      control: (
        <Button size="small" variant="outlined" sx={rowButton} disabled={!doc} onClick={props.onDownload}>
          ⬇️ Download
        </Button>
      ),
      menu: { label: '⬇️ Download', onSelect: props.onDownload, disabled: !doc },
    },
    ...(doc && props.ocrPageCount > 0
      ? [
          {
            key: 'searchable',
            control: (
              <Button size="small" variant="outlined" sx={rowButton} disabled={props.buildingSearchable} onClick={props.onSearchableCopy}>
                {searchableLabel}
              </Button>
            ),
            menu: { label: searchableLabel, onSelect: props.onSearchableCopy, disabled: props.buildingSearchable },
          },
        ]
      : []),
    {
      key: 'export',
      control: (
        <Button size="small" variant="outlined" sx={rowButton} disabled={!doc || props.exporting} onClick={props.onExport}>
          {exportLabel}
        </Button>
      ),
      menu: { label: exportLabel, onSelect: props.onExport, disabled: !doc || props.exporting },
    },
    {
      key: 'delete',
      control: (
        <Button size="small" variant="outlined" color="error" sx={rowButton} onClick={props.onDeleteData}>
          🗑️ Delete Data
        </Button>
      ),
      menu: { label: '🗑️ Delete Data', onSelect: props.onDeleteData },
    },
    {
      key: 'encryption',
      control: (
        <Button
          size="small"
          variant="outlined"
          color="inherit"
          sx={{ ...rowButton, borderColor: 'divider', ...(props.encryptionOpen ? { bgcolor: 'action.selected' } : {}) }}
          aria-expanded={props.encryptionOpen}
          aria-controls="encryption-settings"
          onClick={props.onToggleEncryption}
        >
          {encryptionLabel}
        </Button>
      ),
      menu: { label: encryptionLabel, onSelect: props.onToggleEncryption },
    },
  ];

  return (
    <AppBar
      component="header"
      position="sticky"
      color="inherit"
      elevation={0}
      sx={{
        borderBottom: 1,
        borderColor: 'divider',
        opacity: props.faded ? 0 : 1,
        transition: 'opacity 150ms ease',
        bgcolor: 'background.paper',
        zIndex: (theme) => theme.zIndex.appBar,
      }}
    >
      <Stack direction="row" alignItems="center" spacing={4} sx={{ px: { xs: 3, md: 5 }, minHeight: 56, minWidth: 0 }}>
        <Stack direction="row" spacing={3} alignItems="center" sx={{ minWidth: 0, flex: 'none' }}>
          <Logo />
          <Box sx={{ minWidth: 0 }}>
            <Typography variant="h6" component="span" sx={{ fontWeight: 800, lineHeight: 1.15, display: 'block', letterSpacing: '-0.01em' }}>
              Kelvra
            </Typography>
            <Typography variant="caption" color="text.secondary" sx={{ display: { xs: 'none', lg: 'block' }, lineHeight: 1.2 }}>
              Privacy-First PDF Editor with Private AI Analysis
            </Typography>
          </Box>
        </Stack>
        <Box sx={{ display: { xs: 'none', sm: 'block' } }}>
          <BlogLink />
        </Box>
        {props.coBrand && <CoBrandChip coBrand={props.coBrand} />}
        <Box sx={{ flex: 1, minWidth: 0, display: 'flex', justifyContent: 'center' }}>
          {props.fileName && (
            <Stack direction="row" alignItems="center" spacing={1.5} sx={{ minWidth: 0, px: 3, py: 0.5, borderRadius: 2, bgcolor: 'action.hover' }}>
              <Typography component="h2" variant="body2" noWrap title={props.fileName} sx={{ fontWeight: 600, minWidth: 0 }}>
                {props.fileName}
              </Typography>
              <Typography variant="caption" color="text.secondary" sx={{ flex: 'none' }}>
                {formatBytes(props.fileSize)}
              </Typography>
              <Tooltip title="Close document">
                <IconButton size="small" aria-label="Close document" onClick={props.onCloseDocument} sx={{ ml: 0.5 }}>
                  <CloseIcon sx={{ fontSize: 16 }} />
                </IconButton>
              </Tooltip>
            </Stack>
          )}
        </Box>
        <Stack direction="row" spacing={2} alignItems="center" sx={{ flex: 'none' }}>
          <DeveloperMenu onOpen={props.onOpenDeveloperDialog} />
          <ThemeToggle />
          <ComingSoonButton size="small" variant="outlined" label="Sign In" tooltip={comingSoon('Sign-in')} />
        </Stack>
      </Stack>
      <Box sx={{ px: { xs: 3, md: 5 }, pb: 2, pt: 0.5 }}>
        <OverflowRow label="Workspace" actions={actions} collapseOrder={COLLAPSE_ORDER} />
        <input ref={input} id="header-pdf-input" type="file" accept="application/pdf" hidden onChange={onPick} />
      </Box>
      {props.children}
    </AppBar>
  );
}
