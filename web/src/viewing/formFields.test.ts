import { describe, expect, it } from 'vitest';
import { isChecked, pageControls, shownText, type FormField } from './formFields';

const field = (over: Partial<FormField>): FormField => ({ name: 'f', type: 'text', options: [], value: '', multiline: false, widgets: [], ...over });

describe('form field controls', () => {
  const name = field({
    name: 'name',
    widgets: [
      { pageIndex: 0, x: 100, y: 72, width: 200, height: 20 },
      { pageIndex: 1, x: 500, y: 50, width: 20, height: 200 },
    ],
  });
  const tiny = field({ name: 'tiny', widgets: [{ pageIndex: 0, x: 10, y: 10, width: 1, height: 30 }] });

  it('places an A4 page drawn 800 pixels wide with a factor of 800 / 595', () => {
    const k = 800 / 595;
    const control = pageControls([name], 0, k)[0];
    const expected = { left: 100 * k, top: 72 * k, width: 200 * k, height: 20 * k, fontSize: 12 * k };
    for (const [key, value] of Object.entries(expected)) expect(control?.[key as keyof typeof expected]).toBeCloseTo(value, 6);
  });

  it.each([
    ['only the widgets of the page asked for', [name], 1, ['widget-2-name-1']],
    ['no control for a widget under 2 pixels', [name, tiny], 0, ['widget-1-name-0']],
    ['nothing on a page without widgets', [name], 5, []],
  ] as [string, FormField[], number, string[]][])('%s', (_, fields, page, ids) => {
    expect(pageControls(fields, page, 1).map((c) => c.id)).toEqual(ids);
  });

  it('uses a font of at least 10 pixels, else 0.6 of the box height', () => {
    expect(pageControls([name], 0, 0.5)[0]?.fontSize).toBe(10);
    expect(pageControls([name], 0, 3)[0]?.fontSize).toBeCloseTo(36);
  });

  it.each([
    ['a stored tick shows until the user changes it', 'On', {}, true],
    ['the user unticks a stored tick', 'On', { agree: false }, false],
    ['the user ticks an empty box', 'Off', { agree: true }, true],
    ['an untouched empty box', 'Off', {}, false],
  ] as [string, string, Record<string, boolean>, boolean][])('check box: %s', (_, stored, values, checked) => {
    expect(isChecked(field({ name: 'agree', type: 'checkbox', value: stored }), values)).toBe(checked);
  });

  it.each([
    ['a stored text', field({ name: 'city', value: 'Paris' }), {}, 'Paris'],
    ['the typed text over the stored one, even when emptied', field({ name: 'city', value: 'Paris' }), { city: '' }, ''],
    ['a radio group with nothing chosen is empty, not "Off"', field({ name: 'size', type: 'radio', value: 'Off' }), {}, ''],
    ['both widgets of one field share the typed value', name, { name: 'Ada' }, 'Ada'],
  ] as [string, FormField, Record<string, string>, string][])('text: %s', (_, f, values, text) => {
    expect(shownText(f, values)).toBe(text);
  });
});
