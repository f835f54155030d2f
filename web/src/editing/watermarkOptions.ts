/** The watermark tool's choices, its preview's rules and the arguments it sends to the engine. */
import { baseName } from './pageOps';

export interface PaletteColor {
  name: string;
  /** On screen. */
  screen: string;
  /** In the document, 0..1. */
  pdf: { r: number; g: number; b: number };
}

export const PALETTE: readonly PaletteColor[] = [
  { name: 'Gray', screen: '#808080', pdf: { r: 0.5, g: 0.5, b: 0.5 } },
  { name: 'Red', screen: '#FF0000', pdf: { r: 1, g: 0, b: 0 } },
  { name: 'Blue', screen: '#0000FF', pdf: { r: 0, g: 0, b: 1 } },
  { name: 'Green', screen: '#008000', pdf: { r: 0, g: 0.5, b: 0 } },
  { name: 'Purple', screen: '#667eea', pdf: { r: 0.4, g: 0.49, b: 0.92 } },
  { name: 'Black', screen: '#000000', pdf: { r: 0, g: 0, b: 0 } },
];

export type WatermarkPosition = 'center' | 'diagonal' | 'header' | 'footer';

export const POSITIONS: readonly { value: WatermarkPosition; label: string; description: string }[] = [
  { value: 'center', label: 'Center', description: 'Centered on page' },
  { value: 'diagonal', label: 'Diagonal', description: 'Rotated 45 degrees' },
  { value: 'header', label: 'Header', description: 'Top of page' },
  { value: 'footer', label: 'Footer', description: 'Bottom of page' },
];

export type WatermarkScopeKind = 'all' | 'current' | 'range';

export interface WatermarkSettings {
  text: string;
  fontSize: number;
  color: string; // a palette name
  opacity: number; // percent
  position: WatermarkPosition;
  scope: WatermarkScopeKind;
  from: number;
  to: number;
}

export function defaultSettings(pageCount: number): WatermarkSettings {
  return { text: 'CONFIDENTIAL', fontSize: 50, color: 'Gray', opacity: 30, position: 'diagonal', scope: 'all', from: 1, to: Math.max(1, pageCount) };
}

/** The From and To fields: anything that is not a positive whole number becomes 1. */
export function pageField(text: string): number {
  return /^\s*\d+\s*$/.test(text) && Number(text) >= 1 ? Number(text) : 1;
}

/** Why the watermark cannot be applied, or null. */
export function watermarkBlocker(hasFile: boolean, text: string): string | null {
  if (!hasFile) return 'No PDF file loaded';
  if (text.trim() === '') return 'Please enter watermark text';
  return null;
}

export function watermarkedName(fileName: string): string {
  return `${baseName(fileName)}_watermarked.pdf`;
}

/** The arguments of editor.addWatermark; the engine turns the scope into pages. */
export function watermarkArgs(settings: WatermarkSettings, currentPage: number) {
  const color = PALETTE.find((entry) => entry.name === settings.color) ?? (PALETTE[0] as PaletteColor);
  return {
    options: {
      text: settings.text,
      fontSize: settings.fontSize,
      color: color.pdf,
      opacity: settings.opacity / 100,
      position: settings.position,
    },
    scope: { kind: settings.scope, currentPage, from: settings.from, to: settings.to },
  };
}

export interface PreviewStyle {
  text: string;
  fontSize: number;
  /** Degrees, clockwise on screen, as the document shows it (text running down to the right). */
  rotation: number;
  /** Where the text sits in the sketch. */
  place: 'middle' | 'top' | 'bottom';
}

export function previewStyle(settings: Pick<WatermarkSettings, 'text' | 'fontSize' | 'position'>): PreviewStyle {
  return {
    text: settings.text.trim() === '' ? 'WATERMARK' : settings.text,
    fontSize: Math.max(8, settings.fontSize / 5),
    rotation: settings.position === 'diagonal' ? 45 : 0,
    place: settings.position === 'header' ? 'top' : settings.position === 'footer' ? 'bottom' : 'middle',
  };
}
