/** The Signature tool's fixed values and size rules. */

export type SignatureMode = 'draw' | 'type' | 'upload';

export const PAD_WIDTH = 400;
export const PAD_HEIGHT = 150;

/** Handwriting faces: locally installed fonts by these names, else the system's cursive face. */
export const SIGNATURE_FONTS: readonly { label: string; value: string }[] = [
  { label: 'Dancing Script', value: 'Dancing Script, cursive' },
  { label: 'Pacifico', value: 'Pacifico, cursive' },
  { label: 'Caveat', value: 'Caveat, cursive' },
  { label: 'Cursive (Generic)', value: 'cursive' },
];
export const DEFAULT_FONT = 'Dancing Script, cursive';
export const DEFAULT_TYPED_SIZE = 48;
export const MIN_TYPED_SIZE = 24;
export const MAX_TYPED_SIZE = 72;

/** The placement box before a picture sets it, and the smallest box the size fields allow. */
export const DEFAULT_SIGNATURE_BOX = { x: 50, y: 50, width: 200, height: 80 };
export const MIN_SIGNATURE_WIDTH = 50;
export const MIN_SIGNATURE_HEIGHT = 30;

/** A drawn signature's box. */
export const DRAWN_SIZE = { width: 200, height: 75 };
/** An uploaded signature is at most this wide on the page at first. */
export const UPLOAD_MAX_WIDTH = 250;

/** A typed signature's box: as wide as its text with a margin, 150 to 300 pixels, 80 high. */
export function typedSize(textWidth: number): { width: number; height: number } {
  return { width: Math.min(300, Math.max(150, textWidth + 40)), height: 80 };
}

/** Where a typed line starts on the canvas: centred, or cut at both edges when wider. */
export function typedTextLeft(textWidth: number): number {
  return (PAD_WIDTH - textWidth) / 2;
}

/** A CSS font for the canvas and the font loader. */
export function canvasFont(size: number, family: string): string {
  return `${size}px ${family}`;
}
