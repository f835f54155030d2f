import { useCallback, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { Box, Button, Chip, IconButton, LinearProgress, Paper, Stack, Typography } from '@mui/material';
import type { SvgIconComponent } from '@mui/icons-material';
import AutoAwesomeIcon from '@mui/icons-material/AutoAwesome';
import CloseIcon from '@mui/icons-material/Close';
import CloudUploadIcon from '@mui/icons-material/CloudUpload';
import CollectionsBookmarkIcon from '@mui/icons-material/CollectionsBookmark';
import CenterFocusStrongIcon from '@mui/icons-material/CenterFocusStrong';
import EditIcon from '@mui/icons-material/Edit';
import MemoryIcon from '@mui/icons-material/Memory';
import RocketLaunchIcon from '@mui/icons-material/RocketLaunch';
import ShieldIcon from '@mui/icons-material/Shield';
import TableChartIcon from '@mui/icons-material/TableChart';
import WavingHandIcon from '@mui/icons-material/WavingHand';
import { localStore } from '../storage/localStore';
import { findTarget, isTourCompleted, markTourCompleted, placeCard, resetTour, type CardPlacement, type Rect, type TourDefinition, type TourIcon } from './tours';

const ICONS: Record<TourIcon, SvgIconComponent> = {
  welcome: WavingHandIcon,
  upload: CloudUploadIcon,
  ai: AutoAwesomeIcon,
  edit: EditIcon,
  privacy: ShieldIcon,
  pro: RocketLaunchIcon,
  model: MemoryIcon,
  extract: TableChartIcon,
  scope: CenterFocusStrongIcon,
  collections: CollectionsBookmarkIcon,
};

/** The card is placed again this long after the step changes or the tour opens (layout settles). */
const PLACE_DELAY_MS = 150;
/** The spotlight frame sits this far outside its target. */
const SPOTLIGHT_PADDING = 8;
/** Above the workspace's dialogs, below tooltips. */
const TOUR_Z_INDEX = 1400;

export interface ProductTour {
  definition: TourDefinition;
  open: boolean;
  step: number;
  /** Opens the tour; a tour run to its end starts over, one closed midway continues where it was. */
  start: () => void;
  /** Removes the completion mark first, then starts (the on-demand entries). */
  restart: () => void;
  close: () => void;
  next: () => void;
  back: () => void;
  completed: () => boolean;
}

/** One tour's open flag and step; closing it any way records it as completed. */
export function useProductTour(definition: TourDefinition): ProductTour {
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState(0);
  const [finished, setFinished] = useState(false);
  const last = definition.steps.length - 1;

  const start = useCallback(() => {
    if (finished) {
      setStep(0);
      setFinished(false);
    }
    setOpen(true);
  }, [finished]);

  const restart = useCallback(() => {
    resetTour(definition, localStore);
    start();
  }, [definition, start]);

  const close = useCallback(() => {
    setOpen(false);
    markTourCompleted(definition, localStore);
  }, [definition]);

  const next = useCallback(() => {
    if (step >= last) {
      setFinished(true);
      close();
      return;
    }
    setStep(step + 1);
  }, [step, last, close]);

  const back = useCallback(() => setStep((current) => Math.max(0, current - 1)), []);
  const completed = useCallback(() => isTourCompleted(definition, localStore), [definition]);

  return useMemo(
    () => ({ definition, open, step, start, restart, close, next, back, completed }),
    [definition, open, step, start, restart, close, next, back, completed],
  );
}

interface Layout {
  card: CardPlacement;
  spotlight: Rect | null;
}

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** Measures the step's target and places the card; again on resize, scroll and 150 ms after a change. */
function useCardLayout(tour: ProductTour): Layout | null {
  const { definition, open, step } = tour;
  const [layout, setLayout] = useState<Layout | null>(null);

  const measure = useCallback(() => {
    const current = definition.steps[step];
    if (!current) return;
    let rect: Rect | null = null;
    if (current.targetSelector && current.position !== 'center') {
      const element = findTarget(current);
      if (element) {
        const box = element.getBoundingClientRect();
        rect = { top: box.top, left: box.left, right: box.right, bottom: box.bottom };
      } else {
        console.info(`${definition.logPrefix}: Element not found for step "${current.id}", showing centered`);
      }
    }
    setLayout({ card: placeCard(current, rect, definition.cardHeight, windowSize()), spotlight: current.highlight ? rect : null });
  }, [definition, step]);

  useLayoutEffect(() => {
    if (!open) {
      setLayout(null);
      return;
    }
    measure();
    const timer = window.setTimeout(measure, PLACE_DELAY_MS);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [open, measure]);

  return layout;
}

const DIM = 'rgba(15, 23, 42, 0.6)';

/** A rounded frame 8 px outside the target; its outer shadow dims the rest of the window. */
function Spotlight({ hole, color }: { hole: Rect; color: string }) {
  return (
    <Box
      data-testid="tour-spotlight"
      sx={{
        position: 'fixed',
        top: hole.top - SPOTLIGHT_PADDING,
        left: hole.left - SPOTLIGHT_PADDING,
        width: hole.right - hole.left + 2 * SPOTLIGHT_PADDING,
        height: hole.bottom - hole.top + 2 * SPOTLIGHT_PADDING,
        border: `3px solid ${color}`,
        borderRadius: 3,
        boxShadow: `0 0 0 9999px ${DIM}`,
        pointerEvents: 'none',
      }}
    />
  );
}

/** The open tour: dimmed window or spotlight, and the step's card. */
export function TourOverlay({ tour }: { tour: ProductTour }) {
  const layout = useCardLayout(tour);
  const { definition, step } = tour;
  const current = definition.steps[step];

  // Escape closes the tour like the close button.
  useEffect(() => {
    if (!tour.open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') tour.close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tour]);

  if (!tour.open || !layout || !current) return null;
  const total = definition.steps.length;
  const Icon = ICONS[current.icon];
  const spot = layout.spotlight;
  const card = layout.card;
  const isLast = step === total - 1;
  const accent = definition.spotlightColor;

  return (
    <Box role="presentation" data-tour={definition.kind} sx={{ position: 'fixed', inset: 0, zIndex: TOUR_Z_INDEX }}>
      {/* Clicking the dimmed window closes the tour; with a spotlight its shadow does the dimming. */}
      <Box data-testid="tour-backdrop" onClick={tour.close} sx={{ position: 'absolute', inset: 0, bgcolor: spot ? 'transparent' : DIM }} />
      {spot && <Spotlight hole={spot} color={accent} />}
      <Paper
        role="dialog"
        aria-modal="true"
        aria-labelledby="tour-step-title"
        elevation={12}
        sx={{
          position: 'fixed',
          width: card.width,
          borderRadius: 4,
          overflow: 'hidden',
          ...(card.centered ? { top: '50%', left: '50%', transform: 'translate(-50%, -50%)' } : { top: card.top, left: card.left }),
        }}
      >
        <LinearProgress
          variant="determinate"
          value={((step + 1) / total) * 100}
          aria-label="Tour progress"
          sx={{ height: 4, bgcolor: 'action.hover', '& .MuiLinearProgress-bar': { bgcolor: accent } }}
        />
        <Box sx={{ p: 5 }}>
          <Stack direction="row" alignItems="flex-start" spacing={3}>
            <Box sx={{ width: 40, height: 40, borderRadius: 2, display: 'grid', placeItems: 'center', color: '#fff', bgcolor: accent, flex: 'none' }}>
              <Icon fontSize="small" />
            </Box>
            <Box sx={{ flex: 1, minWidth: 0 }}>
              <Stack direction="row" spacing={2} alignItems="center">
                <Typography variant="caption" sx={{ fontWeight: 700, letterSpacing: '0.08em', color: 'text.secondary' }}>
                  {`STEP ${step + 1} OF ${total}`}
                </Typography>
                {current.badge && <Chip size="small" label={current.badge} sx={{ height: 20, fontSize: 11, color: '#fff', bgcolor: accent }} />}
              </Stack>
              <Typography id="tour-step-title" variant="h6" sx={{ fontWeight: 700, lineHeight: 1.3 }}>
                {current.title}
              </Typography>
            </Box>
            <IconButton size="small" aria-label="Close tour" onClick={tour.close}>
              <CloseIcon fontSize="small" />
            </IconButton>
          </Stack>
          <Typography variant="body2" color="text.secondary" sx={{ mt: 3 }}>
            {current.description}
          </Typography>
          <Stack direction="row" alignItems="center" spacing={2} sx={{ mt: 5 }}>
            <Button size="small" color="inherit" onClick={tour.close} sx={{ color: 'text.secondary' }}>
              Skip tour
            </Button>
            <Box sx={{ flex: 1 }} />
            {step > 0 && (
              <Button size="small" variant="outlined" onClick={tour.back}>
                Back
              </Button>
            )}
            <Button size="small" variant="contained" onClick={tour.next} sx={{ bgcolor: accent, '&:hover': { bgcolor: accent, filter: 'brightness(0.92)' } }}>
              {isLast ? definition.lastButton : 'Next'}
            </Button>
          </Stack>
        </Box>
      </Paper>
    </Box>
  );
}
