import { memo } from 'react';
import { quarterTurnTransform } from './pageGeometry';
import { quadPoints } from './searchModel';
import type { PageHit } from './useSearchHighlights';

export interface SearchHitLayerProps {
  hits: readonly PageHit[];
  /** The page unrotated, in points: the text layer's frame. */
  width: number;
  height: number;
  /** The page's own rotation. */
  rotation: number;
  pixelsPerPoint: number;
}

const HIT_FILL = 'rgba(255, 235, 59, 0.55)';
const CURRENT_FILL = 'rgba(255, 152, 0, 0.6)';
const CURRENT_STROKE = '#E65100';

/**
 * A search's hits on one page, in the same frame as the text layer (points of the unrotated page,
 * scaled and turned by the same transform), so each hit sits on its glyphs at any zoom and turn.
 */
export const SearchHitLayer = memo(function SearchHitLayer({ hits, width, height, rotation, pixelsPerPoint }: SearchHitLayerProps) {
  if (hits.length === 0) return null;
  return (
    <svg
      aria-hidden="true"
      className="kelvra-search-hits"
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      style={{
        position: 'absolute',
        left: 0,
        top: 0,
        overflow: 'visible',
        pointerEvents: 'none',
        mixBlendMode: 'multiply',
        transformOrigin: '0 0',
        transform: quarterTurnTransform(rotation, width, height, pixelsPerPoint),
      }}
    >
      {hits.map((hit, index) =>
        hit.quads.map((quad, part) => (
          <polygon
            key={`${index}-${part}`}
            points={quadPoints(quad, height)}
            data-search-hit={hit.current ? 'current' : 'other'}
            fill={hit.current ? CURRENT_FILL : HIT_FILL}
            stroke={hit.current ? CURRENT_STROKE : 'none'}
            strokeWidth={hit.current ? 1.5 : 0}
            vectorEffect="non-scaling-stroke"
          />
        )),
      )}
    </svg>
  );
});
