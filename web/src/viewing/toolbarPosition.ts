export const TOOLBAR_POSITION_KEY = 'kelvra_pdf_toolbar_position';
/** Default distance of the toolbar from the top of the viewer. */
export const TOOLBAR_TOP = 16;

export interface ToolbarPosition {
  x: number;
  y: number;
}

/** A stored position: JSON with numeric `x` and `y`; anything else counts as none. */
export function parseToolbarPosition(value: string | null): ToolbarPosition | null {
  if (value === null) return null;
  try {
    const parsed: unknown = JSON.parse(value);
    const { x, y } = (parsed ?? {}) as { x?: unknown; y?: unknown };
    return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
  } catch {
    return null;
  }
}

/**
 * Keeps the toolbar inside the viewer: a position stored on a larger window (or dragged past an
 * edge) would otherwise leave it unreachable.
 */
export function keepInside(position: ToolbarPosition, toolbar: { width: number; height: number }, area: { width: number; height: number }): ToolbarPosition {
  return {
    x: Math.max(0, Math.min(position.x, area.width - toolbar.width)),
    y: Math.max(0, Math.min(position.y, area.height - toolbar.height)),
  };
}
