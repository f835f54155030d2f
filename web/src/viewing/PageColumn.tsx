import { useMemo, type MouseEvent as ReactMouseEvent } from 'react';
import type { OverlayItem } from '../annotations/overlay';
import type { TextRun } from './api';
import type { PageInfo } from './documentTypes';
import type { FormField, FormValues } from './formFields';
import { mountedRange, renderScale, renderUrl, type ColumnLayout } from './pageGeometry';
import { PageView, type DragPreview } from './PageView';
import type { PageHit } from './useSearchHighlights';

export interface PageColumnProps {
  docId: string;
  pages: readonly PageInfo[];
  layout: ColumnLayout;
  /** Page numbers near the view: they get their image and text. */
  renderPages: readonly number[];
  rotation: number;
  runs: ReadonlyMap<number, readonly TextRun[]>;
  showTextLayer: boolean;
  marksByPage: ReadonlyMap<number, readonly OverlayItem[]>;
  hitsByPage: ReadonlyMap<number, readonly PageHit[]>;
  dragPreview: (pageNumber: number) => DragPreview | null;
  onImageSettled: (pageNumber: number, ok: boolean) => void;
  onOpenNote: (item: OverlayItem) => void;
  onDragStart?: (pageNumber: number, event: ReactMouseEvent<HTMLDivElement>) => void;
  formFields: readonly FormField[];
  formValues: FormValues;
  onFormChange: (name: string, value: string | boolean) => void;
}

const EMPTY_ITEMS: readonly OverlayItem[] = [];
const EMPTY_HITS: readonly PageHit[] = [];

/**
 * The pages around the view, between two spacers that stand for the pages above and below, so
 * the column keeps its full height without mounting every page.
 */
export function PageColumn(props: PageColumnProps) {
  const { docId, pages, layout, renderPages, runs } = props;
  const renderSet = useMemo(() => new Set(renderPages), [renderPages]);
  const mounted = mountedRange(renderPages, pages.length);
  // The spacer above keeps the column as wide as its widest page, so scrolling never shifts it.
  const columnContentWidth = useMemo(() => layout.boxes.reduce((widest, box) => Math.max(widest, box.width), 0), [layout]);
  const devicePixelRatio = typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1;
  if (!mounted) return null;

  return (
    <>
      <div aria-hidden="true" style={{ height: layout.tops[mounted[0]] ?? 0, width: columnContentWidth, flex: 'none' }} />
      {pages.slice(mounted[0], mounted[1] + 1).map((page, offset) => {
        const index = mounted[0] + offset;
        const pageNumber = index + 1;
        const box = layout.boxes[index];
        if (!box) return null;
        const inWindow = renderSet.has(pageNumber);
        return (
          <PageView
            key={pageNumber}
            pageNumber={pageNumber}
            page={page}
            box={box}
            rotation={props.rotation}
            imageSrc={inWindow ? renderUrl(docId, pageNumber, renderScale(box.pixelsPerPoint, devicePixelRatio)) : null}
            runs={inWindow ? (runs.get(pageNumber) ?? null) : null}
            showTextLayer={props.showTextLayer}
            items={props.marksByPage.get(index) ?? EMPTY_ITEMS}
            hits={props.hitsByPage.get(pageNumber) ?? EMPTY_HITS}
            drag={props.dragPreview(pageNumber)}
            onImageSettled={props.onImageSettled}
            onOpenNote={props.onOpenNote}
            onDragStart={props.onDragStart}
            formFields={props.formFields}
            formValues={props.formValues}
            onFormChange={props.onFormChange}
          />
        );
      })}
      <div aria-hidden="true" style={{ height: Math.max(0, layout.height - (layout.tops[mounted[1] + 1] ?? layout.height)), flex: 'none' }} />
    </>
  );
}
