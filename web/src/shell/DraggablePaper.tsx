import { useRef, useState } from 'react';
import { Paper, type PaperProps } from '@mui/material';

const INTERACTIVE = 'button, input, textarea, select, a, label, svg, [role="button"]';

/** A dialog surface dragged by its title bar; buttons, fields, links, labels and icons do not start a drag. */
export function DraggablePaper({ draggable, ...props }: PaperProps & { draggable: boolean }) {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ pointer: number; x: number; y: number } | null>(null);
  return (
    <Paper
      {...props}
      style={{ ...props.style, transform: draggable ? `translate(${offset.x}px, ${offset.y}px)` : undefined }}
      onPointerDown={(event) => {
        const target = event.target as HTMLElement;
        if (!draggable || !target.closest('[data-drag-handle]') || target.closest(INTERACTIVE)) return;
        drag.current = { pointer: event.pointerId, x: event.clientX - offset.x, y: event.clientY - offset.y };
        (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
      }}
      onPointerMove={(event) => {
        if (drag.current?.pointer !== event.pointerId) return;
        setOffset({ x: event.clientX - drag.current.x, y: event.clientY - drag.current.y });
      }}
      onPointerUp={() => {
        drag.current = null;
      }}
    />
  );
}
