import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { engineEvent, settle, stubPanelEngine, type PanelHandler } from '../panel/panelEngineStub';
import { OCR_FINISHED_EVENT, type OcrEntry } from './api';
import { OcrReviewDialog } from './OcrReviewDialog';
import { pageConfidence } from './useOcrReview';

const words = (...confidences: number[]) => confidences.map((confidence, i) => ({ text: `w${i}`, x: i * 40, y: 700, width: 30, height: 12, confidence }));

/** The engine's OCR records, as `ocr.cachedFull` answers them and `ocr.saveText` changes them. */
function stubRecords(records: Record<string, OcrEntry>, handlers: Record<string, PanelHandler> = {}) {
  return stubPanelEngine({
    'ocr.cachedFull': () => ({ pages: structuredClone(records) }),
    'ocr.saveText': (args) => {
      records[String(args.pageNumber)] = { ...records[String(args.pageNumber)], text: String(args.text) };
      return {};
    },
    ...handlers,
  });
}

async function openDialog(docId: string | null = 'd1') {
  const onClose = vi.fn();
  render(<OcrReviewDialog open onClose={onClose} fileHash="h1" docId={docId} />);
  await settle();
  return onClose;
}

const dialog = () => screen.getByRole('dialog', { name: 'Review OCR Output' });
const pageText = (page: number) => screen.getByRole('textbox', { name: `OCR'd text of page ${page}` }) as HTMLTextAreaElement;
const button = (name: string) => within(dialog()).getByRole('button', { name }) as HTMLButtonElement;

afterEach(cleanup);

describe('Review OCR dialog', () => {
  it('lists the OCR\'d pages in order with their size and confidence, and opens on the first', async () => {
    stubRecords({
      '12': { text: 'Invoice total', wordBoxes: words(90, 80) },
      '3': { text: 'Dear tenant,', wordBoxes: words(70, 61) },
      '7': { text: 'Signed', wordBoxes: words(64.4) },
      '9': { text: 'Handwriting' },
    });
    const onClose = await openDialog();
    expect(
      within(dialog()).getByText(
        "Compare each scanned page's image to the OCR'd text. Edit text to fix mistakes — changes propagate to AI Q&A and the searchable-PDF download.",
      ),
    ).toBeTruthy();
    const items = within(screen.getByRole('list', { name: "OCR'd pages" })).getAllByRole('button');
    expect(items.map((item) => item.textContent)).toEqual(['Page 312 charsMed', 'Page 76 charsLow', 'Page 911 chars', 'Page 1213 charsHigh']);
    expect(within(items[0]!).getByLabelText('Tesseract confidence: 66% (Med)')).toBeTruthy();
    expect(within(items[3]!).getByLabelText('Tesseract confidence: 85% (High)')).toBeTruthy();

    expect(screen.getByText("OCR'd text (Page 3)")).toBeTruthy();
    expect(pageText(3).value).toBe('Dear tenant,');
    expect(screen.getByRole('img', { name: 'Page 3 scan' }).getAttribute('src')).toBe('/render/d1/3?scale=1.2');
    fireEvent.click(items[3]!);
    expect(pageText(12).value).toBe('Invoice total');
    expect(screen.getByRole('img', { name: 'Page 12 scan' }).getAttribute('src')).toBe('/render/d1/12?scale=1.2');

    fireEvent.click(button('Close'));
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    { confidences: [85, 84], value: 85, label: 'High' },
    { confidences: [84.4], value: 84, label: 'Med' },
    { confidences: [65], value: 65, label: 'Med' },
    { confidences: [64.5, 64], value: 64, label: 'Low' },
  ])('rates words of confidence $confidences as $value% $label', ({ confidences, value, label }) => {
    expect(pageConfidence({ text: 'x', wordBoxes: words(...confidences) })).toEqual({ value, label });
  });

  it('says so when no page has been OCR\'d', async () => {
    stubRecords({});
    await openDialog();
    expect(screen.getByText("No OCR'd pages cached for this document yet. Run OCR first.")).toBeTruthy();
  });

  it('marks unsaved edits per page and saves the edited text', async () => {
    const records: Record<string, OcrEntry> = { '2': { text: 'Tbe lease', wordBoxes: words(70) }, '5': { text: 'Rent due' } };
    const engine = stubRecords(records);
    await openDialog();
    const save = () => button('Save edits');
    expect(save().disabled).toBe(true);

    fireEvent.change(pageText(2), { target: { value: 'The lease ends' } });
    expect(screen.getByText('Unsaved edits to page 2')).toBeTruthy();
    expect(screen.getByText('14 chars')).toBeTruthy();
    // Typing the stored text back leaves nothing to save.
    fireEvent.change(pageText(2), { target: { value: 'Tbe lease' } });
    expect(screen.queryByText('Unsaved edits to page 2')).toBeNull();
    fireEvent.change(pageText(2), { target: { value: 'The lease ends' } });

    // The draft waits while another page is open.
    fireEvent.click(screen.getByText('Page 5'));
    expect(screen.queryByText(/^Unsaved edits/)).toBeNull();
    fireEvent.click(screen.getByText('Page 2'));
    expect(pageText(2).value).toBe('The lease ends');

    fireEvent.click(save());
    await settle();
    expect(engine.argsOf('ocr.saveText')).toEqual([{ fileHash: 'h1', pageNumber: 2, text: 'The lease ends' }]);
    expect(screen.queryByText(/^Unsaved edits/)).toBeNull();
    expect(save().disabled).toBe(true);
    expect(pageText(2).value).toBe('The lease ends');
  });

  it('keeps the edit when saving fails', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubRecords(
      { '1': { text: 'old' } },
      {
        'ocr.saveText': () => {
          throw new Error('Storage is locked');
        },
      },
    );
    await openDialog();
    fireEvent.change(pageText(1), { target: { value: 'new' } });
    fireEvent.click(button('Save edits'));
    await settle();
    expect(logged.mock.calls.map(([label]) => label)).toContain('[OcrReviewDialog] save failed:');
    expect(pageText(1).value).toBe('new');
    expect(screen.getByText('Unsaved edits to page 1')).toBeTruthy();
  });

  it('re-OCRs the open page: clears its record, runs it again and shows the new text', async () => {
    const records: Record<string, OcrEntry> = { '1': { text: 'first' }, '4': { text: 'garbled' } };
    const engine = stubRecords(records, {
      'ocr.clearPage': (args) => {
        delete records[String(args.pageNumber)];
        return {};
      },
      'ocr.run': () => ({ runId: 'r7' }),
    });
    await openDialog();
    fireEvent.click(screen.getByText('Page 4'));
    fireEvent.change(pageText(4), { target: { value: 'half-fixed' } });
    expect(button('Re-OCR').parentElement?.getAttribute('aria-label')).toBe(
      'Re-run OCR on this page. Use if Tesseract/Qwen garbled the text. Costs 1 AI request.',
    );
    fireEvent.click(button('Re-OCR'));
    await settle();
    expect(button('Re-OCRing…').disabled).toBe(true);
    expect(engine.commands().filter((c) => c.startsWith('ocr.') && c !== 'ocr.cachedFull')).toEqual(['ocr.clearPage', 'ocr.run']);
    expect(engine.argsOf('ocr.run')).toEqual([{ fileHash: 'h1', pages: [4] }]);

    records['4'] = { text: 'clean text', wordBoxes: words(95) };
    await engineEvent(OCR_FINISHED_EVENT, { runId: 'r7', ocrPages: [1, 4], failedPages: [], message: null, cancelled: false, mode: 'service' });
    await settle();
    expect(pageText(4).value).toBe('clean text');
    expect(screen.queryByText(/^Unsaved edits/)).toBeNull();
    expect(button('Re-OCR').disabled).toBe(false);
  });

  it('offers no re-OCR and no picture once the document is closed', async () => {
    stubRecords({ '1': { text: 'kept' } });
    await openDialog(null);
    expect(button('Re-OCR').disabled).toBe(true);
    expect(button('Re-OCR').parentElement?.getAttribute('aria-label')).toBe('Re-OCR unavailable — file is no longer loaded');
    expect(screen.getByText('No preview')).toBeTruthy();
    expect(screen.queryByRole('img')).toBeNull();
  });
});
