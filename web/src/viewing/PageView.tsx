import { memo, type MouseEvent as ReactMouseEvent } from 'react';
import { Skeleton } from '@mui/material';
import { OverlayLayer } from '../annotations/OverlayLayer';
import type { OverlayItem } from '../annotations/overlay';
import type { ScreenRect } from '../annotations/geometry';
import type { TextRun } from './api';
import type { PageInfo } from './documentTypes';
import { FormFieldLayer } from './FormFieldLayer';
import type { FormField, FormValues } from './formFields';
import { PageImage } from './PageImage';
import { isQuarterTurn, PAGE_GAP, quarterTurnTransform, type PageBox } from './pageGeometry';
import { SearchHitLayer } from './SearchHitLayer';
import { TextLayer } from './TextLayer';
import type { PageHit } from './useSearchHighlights';

export interface DragPreview {
  rect: ScreenRect;
  kind: 'area' | 'extraction';
  color: string;
}

export interface PageViewProps {
  pageNumber: number;
  page: PageInfo;
  box: PageBox;
  /** View rotation. */
  rotation: number;
  /** Image address, or null while the page is outside the render window. */
  imageSrc: string | null;
  runs: readonly TextRun[] | null;
  showTextLayer: boolean;
  items: readonly OverlayItem[];
  /** The current search's hits on this page. */
  hits: readonly PageHit[];
  drag: DragPreview | null;
  onImageSettled: (pageNumber: number, ok: boolean) => void;
  onOpenNote: (item: OverlayItem) => void;
  onDragStart?: (pageNumber: number, event: ReactMouseEvent<HTMLDivElement>) => void;
  /** The document's form fields (all pages) and what the user entered. */
  formFields: readonly FormField[];
  formValues: FormValues;
  onFormChange: (name: string, value: string | boolean) => void;
}

const EMPTY_RUNS: readonly TextRun[] = [];

/** One page in the column: a sized placeholder that gets its image, text and marks when near the view. */
export const PageView = memo(function PageView(props: PageViewProps) {
  const { pageNumber, page, box, rotation, imageSrc, runs, showTextLayer, items, drag } = props;
  const ownTurned = isQuarterTurn(page.rotation);
  // The engine reports sizes with the page's own rotation applied; the text runs are unrotated.
  const unrotatedWidth = ownTurned ? page.height : page.width;
  const unrotatedHeight = ownTurned ? page.width : page.height;

  return (
    <div
      data-page-number={pageNumber}
      className="kelvra-page"
      style={{ width: box.width, height: box.height, marginBottom: PAGE_GAP, position: 'relative', flex: 'none' }}
      onMouseDown={props.onDragStart ? (event) => props.onDragStart?.(pageNumber, event) : undefined}
    >
      <div
        data-page-box=""
        className="kelvra-page-box"
        style={{ position: 'absolute', inset: 0, overflow: 'hidden', background: '#fff' }}
      >
        {imageSrc === null && (
          <Skeleton
            variant="rectangular"
            animation={false}
            sx={{ position: 'absolute', inset: 0, width: '100%', height: '100%', bgcolor: 'rgba(148, 163, 184, 0.12)' }}
          />
        )}
        <div
          className="kelvra-page-surface"
          style={{
            position: 'absolute',
            left: 0,
            top: 0,
            width: box.surfaceWidth,
            height: box.surfaceHeight,
            transformOrigin: '0 0',
            transform: quarterTurnTransform(rotation, box.surfaceWidth, box.surfaceHeight),
          }}
        >
          {imageSrc !== null && <PageImage src={imageSrc} pageNumber={pageNumber} onSettled={props.onImageSettled} />}
          {imageSrc !== null && (
            <SearchHitLayer
              hits={props.hits}
              width={unrotatedWidth}
              height={unrotatedHeight}
              rotation={page.rotation}
              pixelsPerPoint={box.pixelsPerPoint}
            />
          )}
          {showTextLayer && imageSrc !== null && (
            <TextLayer
              runs={runs ?? EMPTY_RUNS}
              width={unrotatedWidth}
              height={unrotatedHeight}
              rotation={page.rotation}
              pixelsPerPoint={box.pixelsPerPoint}
            />
          )}
          <OverlayLayer items={items} rotation={rotation} onOpenNote={props.onOpenNote} />
          {imageSrc !== null && props.formFields.length > 0 && (
            <FormFieldLayer
              fields={props.formFields}
              pageIndex={pageNumber - 1}
              pixelsPerPoint={box.pixelsPerPoint}
              values={props.formValues}
              onChange={props.onFormChange}
            />
          )}
        </div>
        {drag && (
          <div
            aria-hidden="true"
            style={{
              position: 'absolute',
              left: drag.rect.left,
              top: drag.rect.top,
              width: drag.rect.width,
              height: drag.rect.height,
              borderRadius: 4,
              pointerEvents: 'none',
              boxSizing: 'border-box',
              ...(drag.kind === 'extraction'
                ? { background: 'rgba(23, 163, 150, 0.12)', border: '3px solid #17A396' }
                : { background: `${drag.color}4D`, border: `2px dashed ${drag.color}` }),
            }}
          />
        )}
      </div>
    </div>
  );
});
