import { memo, useEffect, useState } from 'react';

export interface PageImageProps {
  src: string;
  pageNumber: number;
  /** Called once per address with whether the image could be drawn. */
  onSettled?: (pageNumber: number, ok: boolean) => void;
}

/**
 * One engine-rendered page image. When the address changes (zoom, screen density) the previous
 * image stays on screen until the new one has arrived, so the page never flashes blank.
 */
export const PageImage = memo(function PageImage({ src, pageNumber, onSettled }: PageImageProps) {
  const [shown, setShown] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => setFailed(null), [src]);

  const fill = { position: 'absolute', inset: 0, width: '100%', height: '100%', display: 'block' } as const;
  // Keyed by address, so the image already on screen keeps its element (and its pixels) while
  // the new one loads on top of it.
  const layers = shown !== null && shown !== src ? [shown, src] : [src];
  return (
    <>
      {layers.map((address) =>
        address === src && failed === src ? (
          <span key={address} role="alert" style={{ ...fill, display: 'grid', placeItems: 'center', color: '#64748B', font: '14px Inter, sans-serif' }}>
            Page {pageNumber} could not be drawn
          </span>
        ) : (
          <img
            key={address}
            src={address}
            alt={address === src ? `Page ${pageNumber}` : ''}
            aria-hidden={address === src ? undefined : true}
            draggable={false}
            decoding="async"
            style={{ ...fill, opacity: address === src && shown !== src ? 0 : 1 }}
            onLoad={
              address === src
                ? () => {
                    setShown(src);
                    onSettled?.(pageNumber, true);
                  }
                : undefined
            }
            onError={
              address === src
                ? () => {
                    setFailed(src);
                    onSettled?.(pageNumber, false);
                  }
                : undefined
            }
          />
        ),
      )}
    </>
  );
});
