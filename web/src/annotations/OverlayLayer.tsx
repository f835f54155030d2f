import { memo, type CSSProperties, type KeyboardEvent } from 'react';
import { NOTE_MARKER_COLOR, overlayLook, type OverlayItem } from './overlay';

export interface OverlayLayerProps {
  items: readonly OverlayItem[];
  /** The view rotation, undone on note markers so their icon stays upright. */
  rotation: number;
  onOpenNote: (item: OverlayItem) => void;
}

/** The marks of one page, positioned in percent of its surface above the text layer. */
export const OverlayLayer = memo(function OverlayLayer({ items, rotation, onOpenNote }: OverlayLayerProps) {
  if (items.length === 0) return null;
  return (
    <div className="kelvra-overlay" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {items.map((item) => {
        const look = overlayLook(item);
        const box: CSSProperties = {
          position: 'absolute',
          left: `${item.left}%`,
          top: `${item.top}%`,
          width: `${item.width}%`,
          height: `${item.height}%`,
          background: look.background,
          border: look.border,
          borderBottom: look.borderBottom ?? look.border,
          borderRadius: look.borderRadius,
          boxSizing: 'border-box',
          mixBlendMode: item.type === 'highlight' || item.type === 'area-highlight' ? 'multiply' : undefined,
        };
        if (item.type !== 'note') {
          return (
            <div key={item.id} role="img" aria-label={look.label} data-overlay-type={item.type} style={box}>
              {look.strike && (
                <span
                  aria-hidden="true"
                  style={{ position: 'absolute', left: 0, right: 0, top: 'calc(50% - 1px)', height: 2, background: look.strike }}
                />
              )}
            </div>
          );
        }
        const open = () => onOpenNote(item);
        const onKeyDown = (event: KeyboardEvent) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            open();
          }
        };
        return (
          <div
            key={item.id}
            role="button"
            tabIndex={0}
            aria-label={look.label}
            data-overlay-type="note"
            onClick={open}
            onKeyDown={onKeyDown}
            style={{ ...box, pointerEvents: 'auto', cursor: 'pointer' }}
          >
            <span
              aria-hidden="true"
              style={{
                position: 'absolute',
                right: -10,
                top: 'calc(50% - 10px)',
                width: 20,
                height: 20,
                borderRadius: '50%',
                background: item.color ?? NOTE_MARKER_COLOR,
                boxShadow: '0 1px 3px rgba(0, 0, 0, 0.35)',
                display: 'grid',
                placeItems: 'center',
                fontSize: 11,
                lineHeight: 1,
                transform: rotation ? `rotate(${-rotation}deg)` : undefined,
              }}
            >
              📝
            </span>
          </div>
        );
      })}
    </div>
  );
});
