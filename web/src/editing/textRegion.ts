/**
 * Edit Region's rules that live in the view: the font list, the box in page points from the
 * selection on screen, zoom steps and the texts of the queue. Reading and replacing are the
 * engine's (editor.readTextRegion, editor.replaceTextRegions).
 */
import { invoke } from '../bridge';
import type { EditedDoc } from './api';

export type FontCategory = 'sans-serif' | 'serif' | 'monospace' | 'display';

export interface FontChoice {
  value: string;
  label: string;
  category: FontCategory;
  standard: boolean;
}

const STANDARD_FONTS: FontChoice[] = [
  { value: 'Helvetica', label: 'Helvetica (Standard)', category: 'sans-serif', standard: true },
  { value: 'Times-Roman', label: 'Times Roman (Standard)', category: 'serif', standard: true },
  { value: 'Courier', label: 'Courier (Standard)', category: 'monospace', standard: true },
];

const NAMED_FONTS: Record<FontCategory, string[]> = {
  'sans-serif': [
    'Roboto', 'Open Sans', 'Lato', 'Inter', 'Montserrat', 'Raleway', 'Poppins', 'Nunito', 'Nunito Sans',
    'Work Sans', 'Source Sans 3', 'PT Sans', 'Ubuntu', 'Noto Sans', 'Mulish', 'Quicksand', 'Rubik', 'Barlow',
  ],
  serif: [
    'Merriweather', 'Playfair Display', 'Lora', 'PT Serif', 'Noto Serif', 'Source Serif 4', 'Libre Baskerville',
    'EB Garamond', 'Crimson Text', 'Bitter', 'Cormorant Garamond', 'Spectral',
  ],
  monospace: ['Roboto Mono', 'Source Code Pro', 'Fira Code', 'JetBrains Mono', 'IBM Plex Mono', 'Inconsolata', 'Space Mono', 'Ubuntu Mono'],
  display: ['Oswald', 'Bebas Neue', 'Anton', 'Archivo Black', 'Fjalla One', 'Teko', 'Righteous'],
};

/** Fonts used from the machine's installed fonts when one of the name is there, else drawn in Helvetica. */
export const NAMED_FONT_CHOICES: FontChoice[] = (Object.keys(NAMED_FONTS) as FontCategory[]).flatMap((category) =>
  NAMED_FONTS[category].map((name) => ({ value: name, label: `${name} (${category})`, category, standard: false })),
);

export const FONT_CHOICES: FontChoice[] = [...STANDARD_FONTS, ...NAMED_FONT_CHOICES];

export function fontChoice(value: string): FontChoice | undefined {
  return FONT_CHOICES.find((font) => font.value === value);
}

/** The CSS font stack a font value previews in. */
export function screenFont(value: string): string {
  if (value === 'Helvetica') return 'Helvetica, Arial, sans-serif';
  if (value === 'Times-Roman') return '"Times New Roman", Times, serif';
  if (value === 'Courier') return '"Courier New", Courier, monospace';
  const font = fontChoice(value);
  const generic = !font || font.category === 'display' ? 'sans-serif' : font.category;
  return `"${value}", ${generic}`;
}

/** A selection on the rendered page: pixels from its top-left corner. */
export interface Selection {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A box in page points, origin at the lower-left corner of the page as shown. */
export interface PdfBox {
  pdfX: number;
  pdfY: number;
  pdfWidth: number;
  pdfHeight: number;
}

/** The selection in page points: the same region gives the same box at any zoom. */
export function selectionBox(selection: Selection, scale: number, pageHeight: number): PdfBox {
  return {
    pdfX: selection.x / scale,
    pdfY: pageHeight - (selection.y + selection.height) / scale,
    pdfWidth: selection.width / scale,
    pdfHeight: selection.height / scale,
  };
}

/** A box back on the page drawn at `scale`. */
export function boxOnScreen(box: PdfBox, scale: number, pageHeight: number): Selection {
  return {
    x: box.pdfX * scale,
    y: (pageHeight - box.pdfY - box.pdfHeight) * scale,
    width: box.pdfWidth * scale,
    height: box.pdfHeight * scale,
  };
}

/** A selection is read once it is larger than this many pixels both ways. */
export const MIN_READ_PIXELS = 10;

export function readable(selection: Selection): boolean {
  return selection.width > MIN_READ_PIXELS && selection.height > MIN_READ_PIXELS;
}

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;
export const ZOOM_STEP = 0.25;

export function zoomBy(zoom: number, step: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round((zoom + step) * 100) / 100));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export interface QueuedEdit extends PdfBox {
  id: string;
  page: number;
  pdfPageHeight: number;
  originalText: string;
  editedText: string;
  fontSize: number;
  fontFamily: string;
}

function shortened(text: string): string {
  return text.length > 30 ? `${text.slice(0, 30)}…` : text;
}

/** "“old” → “new”" for a queue row, each at most 30 characters. */
export function queueRowText(edit: QueuedEdit): string {
  return `\u201c${shortened(edit.originalText)}\u201d \u2192 \u201c${shortened(edit.editedText)}\u201d`;
}

export function applyButtonLabel(count: number): string {
  return `Download PDF with ${count} ${count === 1 ? 'Edit' : 'Edits'}`;
}

export function regionEditName(fileName: string): string {
  return `${fileName.replace(/\.pdf$/i, '')}_edited.pdf`;
}

export interface RegionReading {
  text: string;
  font: string;
  fontSize: number;
}

export function readTextRegion(
  doc: EditedDoc,
  page: number,
  region: { x: number; y: number; width: number; height: number },
  scale: number,
): Promise<RegionReading> {
  return invoke<RegionReading>('editor.readTextRegion', { blob: doc.blob, fileHash: doc.fileHash, pageIndex: page - 1, region, scale });
}

export interface RegionResult extends EditedDoc {
  fallbackFonts: string[];
}

export function replaceTextRegions(blob: string, edits: readonly QueuedEdit[], name: string): Promise<RegionResult> {
  return invoke<RegionResult>('editor.replaceTextRegions', {
    blob,
    name,
    edits: edits.map((e) => ({
      pageIndex: e.page - 1,
      x: e.pdfX,
      y: e.pdfY,
      width: e.pdfWidth,
      height: e.pdfHeight,
      newText: e.editedText,
      fontSize: e.fontSize,
      fontFamily: e.fontFamily,
    })),
  });
}
