import { DEFAULT_HIGHLIGHT_COLOR } from './palette';
import type { Annotation, AnnotationType, StoredAnnotation } from './api';

/** One mark drawn over a page, stored or still being saved. */
export interface OverlayItem {
  /**
   * "<type>-<ms>" for marks drawn in this view (kept once stored, so the element stays);
   * "db-<id>" for the other stored marks. The React key of the mark's element.
   */
  id: string;
  dbId?: number;
  pageIndex: number;
  /** Percent of the page surface, origin top-left. */
  left: number;
  top: number;
  width: number;
  height: number;
  type: AnnotationType;
  text?: string;
  color?: string;
}

const LOCAL_PREFIX: Record<AnnotationType, string> = {
  highlight: 'highlight',
  note: 'note',
  underline: 'underline',
  strikethrough: 'strikethrough',
  'area-highlight': 'area',
};

export function localItemId(type: AnnotationType, now: number = Date.now()): string {
  return `${LOCAL_PREFIX[type]}-${now}`;
}

/** The mark drawn at once for an annotation whose save has not been answered yet. */
export function drawnItem(annotation: Annotation, now: number = Date.now()): OverlayItem {
  const { page, rect, type, text, color } = annotation;
  return {
    id: localItemId(type, now),
    pageIndex: page - 1,
    left: rect.x,
    top: rect.y,
    width: rect.w,
    height: rect.h,
    type,
    ...(text !== undefined ? { text } : {}),
    ...(color !== undefined ? { color } : {}),
  };
}

/** Stored marks without a colour draw in yellow; notes keep their own note colours. */
export function overlayItemFromStored(annotation: StoredAnnotation): OverlayItem {
  const color = annotation.color ?? (annotation.type === 'note' ? undefined : DEFAULT_HIGHLIGHT_COLOR);
  return {
    id: `db-${annotation.id}`,
    dbId: annotation.id,
    pageIndex: annotation.page - 1,
    left: annotation.rect.x,
    top: annotation.rect.y,
    width: annotation.rect.w,
    height: annotation.rect.h,
    type: annotation.type,
    ...(annotation.text !== undefined ? { text: annotation.text } : {}),
    ...(color !== undefined ? { color } : {}),
  };
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/** "#RRGGBB" with an alpha byte appended; a colour in any other form is used without alpha. */
function withAlpha(color: string, alpha: string): string {
  return HEX_COLOR.test(color) ? `${color}${alpha}` : color;
}

export interface OverlayLook {
  background: string;
  border?: string;
  borderBottom?: string;
  borderRadius?: number;
  /** Strike-throughs draw a line across the middle rather than a border. */
  strike?: string;
  label: string;
}

/** How each kind of mark is drawn, and the label it carries for assistive technology. */
export function overlayLook(item: Pick<OverlayItem, 'type' | 'color' | 'text'>): OverlayLook {
  const { color } = item;
  switch (item.type) {
    case 'highlight':
    case 'area-highlight':
      return {
        background: color ? withAlpha(color, '4D') : 'rgba(255, 255, 0, 0.3)',
        border: `1px solid ${withAlpha(color ?? DEFAULT_HIGHLIGHT_COLOR, '33')}`,
        ...(item.type === 'area-highlight' ? { borderRadius: 4 } : {}),
        label: item.type === 'highlight' ? 'Highlighted text' : 'Area highlight',
      };
    case 'note':
      return {
        background: color ? withAlpha(color, '66') : 'rgba(255, 200, 0, 0.4)',
        border: `2px solid ${color ?? 'orange'}`,
        label: item.text ? `Note: ${item.text}` : 'Click to view',
      };
    case 'underline':
      return { background: 'transparent', borderBottom: `2px solid ${color ?? '#f44336'}`, label: 'Underlined text' };
    case 'strikethrough':
      return { background: 'transparent', strike: color ?? '#f44336', label: 'Strikethrough text' };
  }
}

export const NOTE_MARKER_COLOR = '#ffa500';
