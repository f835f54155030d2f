import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { Alert, Badge, Box, ButtonBase, IconButton, Stack, Tab, Tabs, Typography } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import SearchIcon from '@mui/icons-material/Search';
import StickyNote2Icon from '@mui/icons-material/StickyNote2';
import { AnnotationList } from '../annotations/AnnotationList';
import { localStore } from '../storage/localStore';
import { OutlineTree } from '../viewing/OutlineTree';
import { SearchPanel } from '../viewing/SearchPanel';
import { Thumbnails } from '../viewing/Thumbnails';
import type { DocumentSearch } from '../viewing/useDocumentSearch';
import { clampLeftRailWidth, QUICK_ACTIONS_HINT_KEY } from './layoutPrefs';

export type RailTab = 'pages' | 'outline' | 'search' | 'notes';

const BADGE_MAX = 99;
const HINT_DELAY_MS = 2000;

export function annotationCountText(count: number): string {
  if (count <= 0) return 'No annotations yet';
  return `${count} highlight${count === 1 ? '' : 's'} & notes`;
}

export function badgeText(count: number): string {
  return count > BADGE_MAX ? `${BADGE_MAX}+` : String(count);
}

export interface LeftRailProps {
  width: number;
  onWidthChange: (width: number) => void;
  /** Stacked above the viewer on narrow screens, beside it otherwise. */
  stacked: boolean;
  docId: string;
  pageCount: number;
  currentPage: number;
  onSelectPage: (page: number) => void;
  annotationCount: number;
  fileHash: string;
  hasPassphrase: boolean;
  /** Changes with the active passphrase; the Notes list reads the store again. */
  passphraseVersion: number;
  /** The Search tab's search; its badge shows the number of hits. */
  search: DocumentSearch;
  renderPageActions: (page: number) => ReactNode;
}

function TabLabel({ text, count }: { text: string; count?: number }) {
  if (!count) return <span>{text}</span>;
  return (
    <Badge badgeContent={count} max={BADGE_MAX} color="primary" sx={{ '& .MuiBadge-badge': { right: -10, top: 2 } }}>
      <span>{text}</span>
    </Badge>
  );
}

function QuickAction({ icon, title, subtitle, badge, onClick }: { icon: ReactNode; title: string; subtitle?: string; badge?: number; onClick: () => void }) {
  return (
    <ButtonBase
      onClick={onClick}
      sx={{
        width: '100%',
        minWidth: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'flex-start',
        gap: 2.5,
        px: 3,
        py: 1.75,
        borderRadius: 2,
        border: 1,
        borderColor: 'divider',
        textAlign: 'left',
        bgcolor: 'background.paper',
        '&:hover': { borderColor: 'primary.main', bgcolor: 'action.hover' },
        '&.Mui-focusVisible': { outline: '2px solid', outlineColor: 'primary.main' },
      }}
    >
      <Box sx={{ color: 'primary.main', display: 'grid', placeItems: 'center', flex: 'none' }}>{icon}</Box>
      <Box sx={{ minWidth: 0, flex: 1 }}>
        <Stack direction="row" alignItems="center" spacing={1}>
          <Typography variant="body2" sx={{ fontWeight: 600 }} noWrap>
            {title}
          </Typography>
          {badge !== undefined && badge > 0 && (
            <Box component="span" sx={{ px: 1, borderRadius: 5, bgcolor: 'primary.main', color: 'primary.contrastText', fontSize: 11, fontWeight: 700, lineHeight: '18px' }}>
              {badgeText(badge)}
            </Box>
          )}
        </Stack>
        {subtitle && (
          <Typography variant="caption" color="text.secondary" noWrap component="div">
            {subtitle}
          </Typography>
        )}
      </Box>
    </ButtonBase>
  );
}

/** The left rail: quick actions, then the Pages, Outline, Search and Notes tabs. */
export function LeftRail(props: LeftRailProps) {
  const { width, stacked } = props;
  const [tab, setTab] = useState<RailTab>('pages');
  const [hintVisible, setHintVisible] = useState(false);
  const [resizing, setResizing] = useState(false);
  const drag = useRef<{ pointer: number; startX: number; startWidth: number } | null>(null);

  useEffect(() => {
    if (localStore.getItem(QUICK_ACTIONS_HINT_KEY) === 'true') return;
    const timer = window.setTimeout(() => setHintVisible(true), HINT_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  const closeHint = () => {
    setHintVisible(false);
    localStore.setItem(QUICK_ACTIONS_HINT_KEY, 'true');
  };

  const onHandleDown = (event: ReactPointerEvent<HTMLElement>) => {
    event.preventDefault();
    drag.current = { pointer: event.pointerId, startX: event.clientX, startWidth: width };
    event.currentTarget.setPointerCapture(event.pointerId);
    setResizing(true);
  };
  const onHandleMove = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    props.onWidthChange(clampLeftRailWidth(current.startWidth + event.clientX - current.startX));
  };
  const onHandleUp = (event: ReactPointerEvent<HTMLElement>) => {
    if (drag.current?.pointer !== event.pointerId) return;
    drag.current = null;
    setResizing(false);
  };

  // No text gets selected while the rail is being resized.
  useEffect(() => {
    if (!resizing) return;
    const previous = document.body.style.userSelect;
    document.body.style.userSelect = 'none';
    return () => {
      document.body.style.userSelect = previous;
    };
  }, [resizing]);

  const count = props.annotationCount;

  return (
    <Box
      component="aside"
      aria-label="Document sidebar"
      data-left-rail=""
      sx={{
        position: 'relative',
        width: stacked ? '100%' : width,
        height: stacked ? 300 : 'auto',
        flex: 'none',
        display: 'flex',
        flexDirection: 'column',
        minHeight: 0,
        bgcolor: 'background.paper',
        borderRight: stacked ? 0 : 1,
        borderBottom: stacked ? 1 : 0,
        borderColor: 'divider',
      }}
    >
      <Box sx={{ p: 3, pb: 2 }}>
        <Typography variant="overline" color="text.secondary" sx={{ fontWeight: 700, letterSpacing: '0.08em' }}>
          Quick Actions
        </Typography>
        <Stack spacing={1.5} sx={{ mt: 1 }}>
          <QuickAction icon={<SearchIcon fontSize="small" />} title="Search PDF" onClick={() => setTab('search')} />
          <QuickAction
            icon={<StickyNote2Icon fontSize="small" />}
            title="View Annotations"
            subtitle={annotationCountText(count)}
            badge={count}
            onClick={() => setTab('notes')}
          />
        </Stack>
        {hintVisible && (
          <Alert
            severity="info"
            variant="outlined"
            sx={{ mt: 2, py: 0, alignItems: 'center' }}
            action={
              <IconButton size="small" aria-label="Close tip" onClick={closeHint}>
                <CloseIcon fontSize="small" />
              </IconButton>
            }
          >
            Tip: Use these shortcuts!
          </Alert>
        )}
      </Box>
      <Tabs
        value={tab}
        onChange={(_, value: RailTab) => setTab(value)}
        variant="fullWidth"
        aria-label="Sidebar"
        sx={{ minHeight: 40, borderBottom: 1, borderColor: 'divider', '& .MuiTab-root': { minHeight: 40, minWidth: 0, px: 1, fontSize: 13 } }}
      >
        <Tab value="pages" label={<TabLabel text="Pages" />} id="rail-tab-pages" aria-controls="rail-panel" />
        <Tab value="outline" label={<TabLabel text="Outline" />} id="rail-tab-outline" aria-controls="rail-panel" />
        <Tab value="search" label={<TabLabel text="Search" count={props.search.results.length} />} id="rail-tab-search" aria-controls="rail-panel" />
        <Tab value="notes" label={<TabLabel text="Notes" count={count} />} id="rail-tab-notes" aria-controls="rail-panel" />
      </Tabs>
      <Box id="rail-panel" role="tabpanel" aria-labelledby={`rail-tab-${tab}`} sx={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
        {tab === 'pages' && (
          <>
            {count === 0 && (
              <Typography variant="caption" color="text.secondary" sx={{ px: 4, pt: 2, display: 'block' }}>
                Select text and press H to highlight or N to add notes!
              </Typography>
            )}
            <Thumbnails
              docId={props.docId}
              pageCount={props.pageCount}
              currentPage={props.currentPage}
              onSelect={props.onSelectPage}
              renderActions={props.renderPageActions}
            />
          </>
        )}
        {tab === 'outline' && <OutlineTree docId={props.docId} onNavigate={props.onSelectPage} />}
        {tab === 'search' && <SearchPanel search={props.search} />}
        {tab === 'notes' && (
          <AnnotationList
            fileHash={props.fileHash}
            hasDocument
            hasPassphrase={props.hasPassphrase}
            passphraseVersion={props.passphraseVersion}
            onNavigate={props.onSelectPage}
          />
        )}
      </Box>
      {!stacked && (
        <Box
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          aria-valuemin={200}
          aria-valuemax={500}
          aria-valuenow={width}
          tabIndex={0}
          onPointerDown={onHandleDown}
          onPointerMove={onHandleMove}
          onPointerUp={onHandleUp}
          onPointerCancel={onHandleUp}
          onKeyDown={(event) => {
            const step = event.key === 'ArrowLeft' ? -16 : event.key === 'ArrowRight' ? 16 : 0;
            if (step) {
              event.preventDefault();
              props.onWidthChange(clampLeftRailWidth(width + step));
            }
          }}
          sx={{
            position: 'absolute',
            top: 0,
            right: -3,
            width: 6,
            height: '100%',
            cursor: 'col-resize',
            zIndex: 3,
            touchAction: 'none',
            bgcolor: resizing ? 'primary.main' : 'transparent',
            transition: 'background-color 120ms',
            '&:hover, &:focus-visible': { bgcolor: 'primary.main', outline: 'none' },
          }}
        />
      )}
    </Box>
  );
}
