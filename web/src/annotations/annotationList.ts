import type { AnnotationType, StoredAnnotation } from './api';

export type AnnotationFilter = 'all' | 'highlight' | 'note';

export interface AnnotationCounts {
  total: number;
  /** Text and area highlights. */
  highlights: number;
  notes: number;
}

const isHighlight = (type: AnnotationType) => type === 'highlight' || type === 'area-highlight';

/** By page; within a page text highlights first, the rest in the store's (creation) order. */
export function sortAnnotations<T extends Pick<StoredAnnotation, 'page' | 'type'>>(list: readonly T[]): T[] {
  return list
    .map((annotation, index) => ({ annotation, index }))
    .sort(
      (a, b) =>
        a.annotation.page - b.annotation.page ||
        Number(b.annotation.type === 'highlight') - Number(a.annotation.type === 'highlight') ||
        a.index - b.index,
    )
    .map((entry) => entry.annotation);
}

/** Underlines and strike-throughs count only towards the total. */
export function countAnnotations(list: readonly Pick<StoredAnnotation, 'type'>[]): AnnotationCounts {
  let highlights = 0;
  let notes = 0;
  for (const { type } of list) {
    if (isHighlight(type)) highlights += 1;
    else if (type === 'note') notes += 1;
  }
  return { total: list.length, highlights, notes };
}

/**
 * Keeps the records of the chosen type that match the search: a note with text by its text,
 * anything else by its page number (so "1" finds pages 1, 10–19, 21, …). Case-insensitive.
 */
export function filterAnnotations<T extends Pick<StoredAnnotation, 'page' | 'type' | 'text'>>(
  list: readonly T[],
  filter: AnnotationFilter,
  query: string,
): T[] {
  const needle = query.toLowerCase();
  return list.filter((annotation) => {
    if (filter === 'highlight' && !isHighlight(annotation.type)) return false;
    if (filter === 'note' && annotation.type !== 'note') return false;
    if (!needle) return true;
    const haystack = annotation.type === 'note' && annotation.text ? annotation.text : String(annotation.page);
    return haystack.toLowerCase().includes(needle);
  });
}

/** The tooltip of an item's type icon. */
export function typeLabel(type: AnnotationType): string {
  if (type === 'area-highlight') return 'Area Highlight';
  return type === 'note' ? 'Note' : 'Text Highlight';
}

/** What the delete confirmation calls the record ("Delete Highlight?"). */
export function kindName(type: AnnotationType): string {
  switch (type) {
    case 'note':
      return 'Note';
    case 'area-highlight':
      return 'Area Highlight';
    case 'underline':
      return 'Underline';
    case 'strikethrough':
      return 'Strikethrough';
    default:
      return 'Highlight';
  }
}

export function filterOptionLabel(filter: AnnotationFilter, counts: AnnotationCounts): string {
  if (filter === 'highlight') return `Highlights (${counts.highlights})`;
  return filter === 'note' ? `Notes (${counts.notes})` : `All (${counts.total})`;
}

export function footerText(shown: number, total: number): string {
  return `Showing ${shown} of ${total} annotations`;
}
