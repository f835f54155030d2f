import { Fragment, memo, useMemo } from 'react';
import type { TextRun } from './api';
import { quarterTurnTransform } from './pageGeometry';
import { DEFAULT_ASCENT_RATIO, placeRun, spanScaleX, spanTransform } from './textLayerGeometry';

export const TEXT_LAYER_FONT = 'sans-serif';

let measureContext: CanvasRenderingContext2D | null | undefined;
let ascentRatio: number | undefined;

function context(): CanvasRenderingContext2D | null {
  if (measureContext === undefined) {
    try {
      measureContext = document.createElement('canvas').getContext('2d');
    } catch {
      measureContext = null;
    }
  }
  return measureContext;
}

/** Width of `text` in the layer's font at `fontSize` pixels; 0 when it cannot be measured. */
function measure(text: string, fontSize: number): number {
  const ctx = context();
  if (!ctx) return 0;
  // Measured at a fixed size and scaled: canvas text metrics are linear in the font size.
  ctx.font = `100px ${TEXT_LAYER_FONT}`;
  return (ctx.measureText(text).width * fontSize) / 100;
}

/** Where the layer font's baseline sits in a line box of height 1em. */
function layerAscentRatio(): number {
  if (ascentRatio !== undefined) return ascentRatio;
  const ctx = context();
  ascentRatio = DEFAULT_ASCENT_RATIO;
  if (ctx) {
    ctx.font = `100px ${TEXT_LAYER_FONT}`;
    const metrics = ctx.measureText('Hg');
    const ascent = metrics.fontBoundingBoxAscent;
    const descent = metrics.fontBoundingBoxDescent;
    if (ascent > 0 && descent >= 0) ascentRatio = ascent / (ascent + descent);
  }
  return ascentRatio;
}

export interface TextLayerProps {
  runs: readonly TextRun[];
  /** The page unrotated, in points. */
  width: number;
  height: number;
  /** The page's own rotation. */
  rotation: number;
  pixelsPerPoint: number;
}

/**
 * Invisible, selectable text over the page image: one span per run, placed at the run's baseline
 * and stretched to the run's width so that a selection covers exactly the glyphs underneath.
 * Spans are laid out in points in the unrotated page and the whole layer is scaled and turned.
 */
export const TextLayer = memo(function TextLayer({ runs, width, height, rotation, pixelsPerPoint }: TextLayerProps) {
  const spans = useMemo(() => {
    const ratio = layerAscentRatio();
    return runs.map((run, index) => {
      const placement = placeRun(run, height, ratio);
      if (!placement || run.str === '') return { index, run, style: null };
      const scaleX = spanScaleX(placement.width, measure(run.str, placement.fontSize));
      const transform = spanTransform(placement, scaleX);
      return {
        index,
        run,
        style: {
          left: `${placement.left}px`,
          top: `${placement.top}px`,
          fontSize: `${placement.fontSize}px`,
          ...(transform ? { transform } : {}),
        },
      };
    });
  }, [runs, height]);

  return (
    <div
      className="kelvra-text-layer"
      data-text-layer=""
      style={{
        position: 'absolute',
        left: 0,
        top: 0,
        width: `${width}px`,
        height: `${height}px`,
        transformOrigin: '0 0',
        transform: quarterTurnTransform(rotation, width, height, pixelsPerPoint),
      }}
    >
      {spans.map(({ index, run, style }) =>
        style === null ? null : (
          <Fragment key={index}>
            <span style={style}>{run.str}</span>
            {run.hasEOL && <br role="presentation" />}
          </Fragment>
        ),
      )}
    </div>
  );
});
