/** The two product tours: their steps, where a card goes, and how completion is remembered. */

export type TourPosition = 'center' | 'top' | 'bottom' | 'left' | 'right';
export type TourIcon = 'welcome' | 'upload' | 'ai' | 'edit' | 'privacy' | 'pro' | 'model' | 'extract' | 'scope' | 'collections';

export interface TourStep {
  id: string;
  title: string;
  description: string;
  icon: TourIcon;
  position: TourPosition;
  /** One or more selectors, separated by commas, tried in order. */
  targetSelector?: string;
  offset?: { x?: number; y?: number };
  highlight: boolean;
  badge?: string;
}

export interface TourDefinition {
  kind: 'basics' | 'advanced';
  steps: readonly TourStep[];
  completionKey: string;
  completedValue: string;
  /** The height placement assumes for the card. */
  cardHeight: number;
  spotlightColor: string;
  lastButton: string;
  /** Prefix of the "element not found" line. */
  logPrefix: string;
  saveFailure: string;
  resetFailure: string;
}

const tourTarget = (id: string) => `[data-tour-id="${id}"]`;

export const BASICS_TOUR: TourDefinition = {
  kind: 'basics',
  completionKey: 'kelvra:tour-completed',
  completedValue: '2',
  cardHeight: 280,
  spotlightColor: '#17A396',
  lastButton: 'Get Started',
  logPrefix: 'Tour',
  saveFailure: 'Failed to save tour completion status:',
  resetFailure: 'Failed to reset tour:',
  steps: [
    {
      id: 'welcome',
      title: 'Welcome to Kelvra',
      description:
        'The privacy-first PDF reader with AI superpowers. Your documents never leave your device - everything is processed locally in your browser.',
      icon: 'welcome',
      position: 'center',
      highlight: false,
    },
    {
      id: 'upload',
      title: 'Upload Your PDF',
      description: 'Click here or drag-and-drop any PDF. Files are processed entirely in your browser - nothing is uploaded to our servers.',
      icon: 'upload',
      position: 'bottom',
      targetSelector: tourTarget('upload-button'),
      offset: { y: 15 },
      highlight: true,
    },
    {
      id: 'ai-chat',
      title: 'AI-Powered Analysis',
      description:
        "Powered by Venice AI's private, anonymized open-source models. Ask questions, get summaries, and extract key points - with exact page citations.",
      icon: 'ai',
      position: 'bottom',
      targetSelector: tourTarget('ai-button'),
      offset: { y: 15 },
      highlight: true,
    },
    {
      id: 'edit',
      title: 'Edit, Sign & Redact',
      description:
        'Full PDF editing suite: add digital signatures, permanently redact sensitive info, add text annotations, and more. All processed locally on your device.',
      icon: 'edit',
      position: 'bottom',
      targetSelector: tourTarget('edit-button'),
      offset: { y: 15 },
      highlight: true,
    },
    {
      id: 'privacy',
      title: 'Your Privacy, Protected',
      description:
        'We partner with Venice AI who never stores or trains on your data. Only text excerpts (never full PDFs) are sent when you ask questions. Your files stay on your device.',
      icon: 'privacy',
      position: 'center',
      highlight: false,
    },
  ],
};

export const ADVANCED_TOUR: TourDefinition = {
  kind: 'advanced',
  completionKey: 'kelvra:advanced-tour-completed',
  completedValue: '1',
  cardHeight: 300,
  spotlightColor: '#7C3AED',
  lastButton: 'Done',
  logPrefix: 'Advanced Tour',
  saveFailure: 'Failed to save advanced tour completion:',
  resetFailure: 'Failed to reset advanced tour:',
  steps: [
    {
      id: 'intro',
      title: 'Advanced Features',
      badge: 'Pro Tips',
      description:
        "You've mastered the basics! Now discover Kelvra's power-user features: smart model selection, data extraction, and Venice AI's unique privacy options.",
      icon: 'pro',
      position: 'center',
      highlight: false,
    },
    {
      id: 'model-selection',
      title: 'AI Model Selection',
      badge: 'Venice AI',
      description:
        "Choose between Private models (data never leaves Venice) or Anonymized Frontier models (GPT-4, Claude via Venice's privacy proxy). Smart auto-selection picks the best model for your document type.",
      icon: 'model',
      position: 'left',
      targetSelector: tourTarget('model-selector'),
      offset: { x: 20 },
      highlight: true,
    },
    {
      id: 'extractions',
      title: 'Table & Figure Extraction',
      badge: 'Data Tools',
      description:
        'Select any table or figure in your PDF to extract it. Tables convert to editable CSV, figures get AI-powered explanations. All extractions are saved locally for later use.',
      icon: 'extract',
      position: 'bottom',
      targetSelector: `${tourTarget('extractions-button')}, ${tourTarget('extract-menu')}`,
      offset: { y: 15 },
      highlight: true,
    },
    {
      id: 'scope-selection',
      title: 'Smart AI Scope',
      badge: 'Precision',
      description:
        'Focus AI analysis on just the current page, a text selection, or the entire document. Page-level scope is perfect for asking questions about specific content with faster responses.',
      icon: 'scope',
      position: 'left',
      targetSelector: tourTarget('scope-selector'),
      offset: { x: 20 },
      highlight: true,
    },
    {
      id: 'collections',
      title: 'Document Collections',
      badge: 'Workflow',
      description:
        'Organize related PDFs into collections for multi-document analysis. Compare research papers, track project documents, or batch analyze reports across your collection.',
      icon: 'collections',
      position: 'bottom',
      targetSelector: tourTarget('collections-button'),
      offset: { y: 15 },
      highlight: true,
    },
    {
      id: 'privacy-models',
      title: 'Venice AI Privacy',
      badge: 'Privacy First',
      description:
        "Venice AI's unique approach: Private models keep your data on Venice servers (never shared). Anonymized Frontier models strip identifying info before routing to GPT-4/Claude - giving you frontier AI without compromising privacy.",
      icon: 'privacy',
      position: 'center',
      highlight: false,
    },
  ],
};

// ---- placement -----------------------------------------------------------------------------------

export const CARD_WIDTH = 420;
export const NARROW_CARD_WIDTH = 320;
/** Below this window width the card is narrower and spans the window less the margins. */
export const NARROW_TOUR_WINDOW = 768;
/** Distance the card keeps from every window edge. */
export const WINDOW_MARGIN = 16;
export const DEFAULT_TARGET_GAP = 20;

export interface Rect {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

export type CardPlacement = { centered: true; width: number } | { centered: false; top: number; left: number; width: number };

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/**
 * Where the card goes next to `target` (or centred without one), kept `WINDOW_MARGIN` pixels
 * inside the window. `width` is the card's shown width.
 */
export function placeCard(
  step: Pick<TourStep, 'position' | 'offset'>,
  target: Rect | null,
  cardHeight: number,
  window: { width: number; height: number },
): CardPlacement {
  const narrow = window.width < NARROW_TOUR_WINDOW;
  const W = narrow ? NARROW_CARD_WIDTH : CARD_WIDTH;
  const shownWidth = narrow ? Math.max(0, window.width - 2 * WINDOW_MARGIN) : W;
  if (!target || step.position === 'center') return { centered: true, width: shownWidth };

  const H = cardHeight;
  const gapY = step.offset?.y ?? DEFAULT_TARGET_GAP;
  const gapX = step.offset?.x ?? DEFAULT_TARGET_GAP;
  const centreX = (target.left + target.right) / 2;
  const centreY = (target.top + target.bottom) / 2;
  let top: number;
  let left: number;
  switch (step.position) {
    case 'bottom':
      top = target.bottom + gapY;
      left = centreX - W / 2;
      break;
    case 'top':
      top = target.top - H - gapY;
      left = centreX - W / 2;
      break;
    case 'left':
      top = centreY - H / 2;
      left = target.left - W - gapX;
      break;
    case 'right':
      top = centreY - H / 2;
      left = target.right + gapX;
      break;
  }
  left = clamp(left, WINDOW_MARGIN, window.width - W - WINDOW_MARGIN);
  top = clamp(top, WINDOW_MARGIN, window.height - H - WINDOW_MARGIN);
  // On a narrow window the card spans the window less the margins, so it starts at the margin.
  if (narrow) left = WINDOW_MARGIN;
  return { centered: false, top, left, width: shownWidth };
}

/** The first element one of the step's selectors finds, else one tagged with the step's id. */
export function findTarget(step: Pick<TourStep, 'id' | 'targetSelector'>, root: ParentNode = document): Element | null {
  const selectors = (step.targetSelector ?? '')
    .split(',')
    .map((selector) => selector.trim())
    .filter(Boolean);
  for (const selector of [...selectors, tourTarget(step.id)]) {
    const found = root.querySelector(selector);
    if (found && isShown(found)) return found;
  }
  return null;
}

/** Laid out and visible: a button moved into an overflow menu stays in the page, hidden. */
function isShown(element: Element): boolean {
  if (element.getClientRects().length === 0) return false;
  return typeof getComputedStyle !== 'function' || getComputedStyle(element).visibility !== 'hidden';
}

// ---- completion ------------------------------------------------------------------------------------

export interface TourStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function isTourCompleted(tour: TourDefinition, store: TourStore): boolean {
  try {
    return store.getItem(tour.completionKey) === tour.completedValue;
  } catch {
    return false;
  }
}

export function markTourCompleted(tour: TourDefinition, store: TourStore): void {
  try {
    store.setItem(tour.completionKey, tour.completedValue);
  } catch (error) {
    console.error(tour.saveFailure, error);
  }
}

export function resetTour(tour: TourDefinition, store: TourStore): void {
  try {
    store.removeItem(tour.completionKey);
  } catch (error) {
    console.error(tour.resetFailure, error);
  }
}
