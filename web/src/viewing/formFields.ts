import { invoke } from '../bridge';

/** A widget of a form field, in points of the page as the engine renders it (rotation and crop applied). */
export interface FieldWidget {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export type FieldType = 'text' | 'checkbox' | 'radio' | 'dropdown';

export interface FormField {
  name: string;
  type: FieldType;
  /** Radio: the group's export values; drop-down: the options' display texts. */
  options: string[];
  /** The stored value; check boxes "On" or "Off". */
  value: string;
  multiline: boolean;
  widgets: FieldWidget[];
}

/** What the user typed or ticked, by field name: true/false for check boxes, text otherwise. */
export type FormValues = Readonly<Record<string, string | boolean>>;

/** The document's file name for a filled copy. */
export const FILLED_FORM_NAME = 'filled-form.pdf';
/** Widgets smaller than this in either direction (pixels) get no control. */
export const MIN_CONTROL_PIXELS = 2;

/** One control laid over a page, in pixels of the page surface. */
export interface FieldControl {
  id: string;
  field: FormField;
  left: number;
  top: number;
  width: number;
  height: number;
  fontSize: number;
}

/** The controls of one page (0-based), for a page drawn at `pixelsPerPoint`. */
export function pageControls(fields: readonly FormField[], pageIndex: number, pixelsPerPoint: number): FieldControl[] {
  const controls: FieldControl[] = [];
  for (const field of fields) {
    field.widgets.forEach((widget, n) => {
      if (widget.pageIndex !== pageIndex) return;
      const width = widget.width * pixelsPerPoint;
      const height = widget.height * pixelsPerPoint;
      if (width < MIN_CONTROL_PIXELS || height < MIN_CONTROL_PIXELS) return;
      controls.push({
        id: `widget-${pageIndex + 1}-${field.name}-${n}`,
        field,
        left: widget.x * pixelsPerPoint,
        top: widget.y * pixelsPerPoint,
        width,
        height,
        fontSize: Math.max(10, 0.6 * height),
      });
    });
  }
  return controls;
}

/** Whether a check box shows ticked: the user's choice, else its stored state. */
export function isChecked(field: FormField, values: FormValues): boolean {
  const value = values[field.name];
  return typeof value === 'boolean' ? value : field.value === 'On';
}

/** The text a control shows: the user's entry, else the stored value. */
export function shownText(field: FormField, values: FormValues): string {
  const value = values[field.name];
  if (typeof value === 'string') return value;
  return field.type === 'radio' && field.value === 'Off' ? '' : field.value;
}

function isField(value: unknown): value is FormField {
  const f = value as Partial<FormField> | null;
  return !!f && typeof f.name === 'string' && typeof f.type === 'string' && Array.isArray(f.widgets) && Array.isArray(f.options);
}

/** The fillable fields of the document in blob `blob`; empty when it has none. */
export async function detectFormFields(blob: string): Promise<FormField[]> {
  const result = await invoke<{ fields?: unknown } | null>('editor.formFields', { blob });
  return Array.isArray(result?.fields) ? result.fields.filter(isField) : [];
}

export interface FilledForm {
  blob: string;
  name: string;
  /** "Could not fill field …" for each value no field took. */
  rejected: string[];
}

/** A copy of the document in `blob` with `values` written in. */
export async function fillForm(blob: string, values: FormValues, name = FILLED_FORM_NAME): Promise<FilledForm> {
  const result = await invoke<{ blob?: unknown; name?: unknown; rejected?: unknown } | null>('editor.fillForm', { blob, values, name });
  if (typeof result?.blob !== 'string') throw new Error('editor.fillForm returned no document');
  const rejected = Array.isArray(result.rejected) ? result.rejected.filter((m): m is string => typeof m === 'string') : [];
  return { blob: result.blob, name: typeof result.name === 'string' ? result.name : name, rejected };
}
