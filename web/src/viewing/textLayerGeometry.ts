import type { TextRun } from './api';

/** Share of the font size above the baseline when the engine does not say; close to most fonts. */
export const DEFAULT_ASCENT_RATIO = 0.8;

/**
 * Where a run's span goes in the unrotated page frame (PDF points, origin at the top-left,
 * y growing downwards). The span is placed by its top-left corner and turned about it by `angle`.
 */
export interface SpanPlacement {
  left: number;
  top: number;
  fontSize: number;
  /** Clockwise degrees on screen (PDF angles grow anticlockwise). */
  angle: number;
  /** The run's advance along its direction, in points. */
  width: number;
}

/**
 * Places a run given in PDF user space (origin bottom-left of the unrotated page). The transform's
 * translation is the baseline origin; its second column gives the font height and its first the
 * direction of writing.
 */
export function placeRun(run: TextRun, pageHeight: number, ascentRatio: number = DEFAULT_ASCENT_RATIO): SpanPlacement | null {
  const [a, b, c, d, e, f] = run.transform?.length === 6 ? run.transform : [1, 0, 0, 1, run.x, run.y];
  const fontSize = Math.hypot(c ?? 0, d ?? 0) || run.height;
  if (!(fontSize > 0) || !Number.isFinite(fontSize)) return null;
  const direction = Math.atan2(b ?? 0, a ?? 1);
  const ascent = fontSize * ascentRatio;
  // Baseline origin on screen, then up by the ascent along the run's own "up" direction.
  const baseX = e ?? run.x;
  const baseY = pageHeight - (f ?? run.y);
  return {
    left: baseX - ascent * Math.sin(direction),
    top: baseY - ascent * Math.cos(direction),
    fontSize,
    angle: direction === 0 ? 0 : -(direction * 180) / Math.PI,
    width: Math.max(0, run.width),
  };
}

/**
 * Horizontal stretch that makes a span as wide as the run: the span's text measured in the
 * layer's font at `fontSize` is `measuredWidth` wide and must cover `runWidth`.
 */
export function spanScaleX(runWidth: number, measuredWidth: number): number {
  if (!(measuredWidth > 0) || !(runWidth > 0)) return 1;
  return runWidth / measuredWidth;
}

/** The CSS transform of a placed span (origin at its top-left corner). */
export function spanTransform(placement: SpanPlacement, scaleX: number): string {
  const parts = [];
  if (placement.angle !== 0) parts.push(`rotate(${Number(placement.angle.toFixed(3))}deg)`);
  if (Math.abs(scaleX - 1) > 1e-4) parts.push(`scaleX(${Number(scaleX.toFixed(5))})`);
  return parts.join(' ');
}
