// The edit hub's text tools against `kelvra serve` and the fake AI service on loopback:
// - Edit Text (Beta): a run clicked and retyped with a curly apostrophe is replaced in the content
//   stream; the download holds the new words as text and not the old ones.
// - Edit Region: a box drawn over a line is read by the vision model (its request checked), the
//   text edited and applied; the download holds the new words, the old ones are gone from the file
//   (not just covered), and the other lines are still text.
// Every download passes `qpdf --check`.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { downloaded, editHub, openForEditing, settledBox } from './lib/edit_hub.mjs';
import { startFakeAi } from './lib/fake_ai.mjs';
import { withPdfFile, writePdf } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const NAME = 'statement.pdf';
const LINES = [
  [72, 700, 'Draft total 100'],
  [72, 650, 'Signed by the board'],
  [72, 600, 'Closing remark here'],
];

function statementPdf() {
  const content = `${LINES.map(([x, y, text]) => `BT /F1 16 Tf ${x} ${y} Td (${text}) Tj ET`).join('\n')}\n`;
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}endstream`,
  ]);
}

const pdfText = (pdf) => withPdfFile(pdf, (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }));
const qpdfCheck = (pdf) => withPdfFile(pdf, (file) => execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }));

/** Where pdftotext finds the line starting with `first` (points from the page's top-left corner). */
function shownLine(pdf, first, last) {
  const html = withPdfFile(pdf, (file) => execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' }));
  const word = (w) => {
    const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${w}</word>`).exec(html);
    if (!m) throw new Error(`no ${w} on the page`);
    return m.slice(1).map(Number);
  };
  const [x0, y0] = word(first);
  const [, , x1, y1] = word(last);
  return { x0, y0, x1, y1 };
}

describe('text tools', () => {
  let fake;
  let session;
  let page;
  let inlineResult = null;
  const hub = () => editHub(page);
  const tool = (label) => hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label, exact: true });

  before(async () => {
    fake = await startFakeAi();
    session = await openSession({ serverEnv: fake.env, viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    page = session.page;
    await openForEditing(page, NAME, statementPdf());
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await fake?.stop();
    }
  });

  it('Edit Text replaces a clicked run in the content stream', async () => {
    await tool('Edit Text (Beta)').click();
    await hub().getByText('Edit Text — inline (beta)').waitFor();
    await hub().getByText('3 items on page').waitFor();
    await hub().locator('[data-testid="inline-item"][data-text="Closing remark here"]').click();
    const input = hub().getByRole('textbox', { name: 'Edit text' });
    await input.fill('Closing remark\u2019s final');
    await input.press('Enter');
    await hub().getByText('1 pending edit').waitFor();
    await snapshot(hub(), 'text-inline-pending.png');

    const file = await downloaded(page, () => hub().getByRole('button', { name: 'Save 1 edit to PDF' }).click());
    assert.equal(file.name, 'statement_inline-edited.pdf');
    await hub().getByText('1 of 1 edit applied').waitFor();
    await hub().getByText(/Auto-converted smart quotes/).waitFor();
    qpdfCheck(file.bytes);
    const text = pdfText(file.bytes);
    assert.ok(text.includes("Closing remark's final"), text);
    assert.ok(!text.includes('Closing remark here'), text);
    assert.ok(text.includes('Draft total 100'), text);
    await page.getByRole('heading', { name: file.name, includeHidden: true }).waitFor();
    inlineResult = file.bytes;
  });

  it('Edit Region reads a boxed line, replaces it and removes the old text', async () => {
    // The working copy is the first test's result.
    const current = inlineResult ?? statementPdf();
    await fake.script({ route: 'vision', body: { answer: 'Here you go: {"text": "Draft total 100", "font": "serif", "bold": false, "estimatedSize": 16}', citedPages: [1] } });
    await tool('Edit Region').click();
    await hub().getByText('This page has selectable text.', { exact: false }).waitFor();
    const surface = hub().getByTestId('text-region-page');
    await page.waitForFunction(() => {
      const img = document.querySelector('img[alt="Page 1"]');
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
    });
    // Draw at 200 %: the box must still land on the line.
    await hub().getByRole('button', { name: 'Zoom in' }).click();
    await hub().getByRole('button', { name: 'Zoom in' }).click();
    await hub().getByRole('button', { name: 'Zoom in' }).click();
    await hub().getByRole('button', { name: 'Zoom in' }).click();
    await hub().getByTestId('text-region-zoom').getByText('200%').waitFor();
    let area = await settledBox(page, surface);
    const scale = area.width / 612;
    const line = shownLine(current, 'Draft', '100');
    await surface.evaluate((node, y) => node.parentElement.scrollTo(0, y), Math.max(0, (line.y0 - 40) * scale));
    area = await surface.boundingBox();
    const from = { x: area.x + (line.x0 - 3) * scale, y: area.y + (line.y0 - 3) * scale };
    const to = { x: area.x + (line.x1 + 3) * scale, y: area.y + (line.y1 + 3) * scale };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();

    await hub().getByText('Merriweather font, ~16pt size', { exact: false }).waitFor();
    const sent = (await fake.log()).find((r) => r.body?.model === 'qwen3-vl-235b-a22b');
    assert.ok(sent, 'the vision request was sent');
    assert.equal(sent.body.temperature, 0.1);
    assert.match(JSON.stringify(sent.body), /Analyze this text image and respond in this exact JSON format:/);
    assert.match(JSON.stringify(sent.body), /data:image\/png;base64,/);

    const field = hub().getByRole('textbox', { name: 'Edit text:' });
    assert.equal(await field.inputValue(), 'Draft total 100');
    await field.fill('Final total 250');
    await hub().getByRole('button', { name: 'Add Edit' }).click();
    await hub().getByText('Queued Edits (1)').waitFor();
    await snapshot(hub(), 'text-region-queued.png');

    const file = await downloaded(page, () => hub().getByRole('button', { name: 'Download PDF with 1 Edit' }).click());
    assert.equal(file.name, 'statement_inline-edited_edited.pdf');
    qpdfCheck(file.bytes);
    const text = pdfText(file.bytes);
    assert.ok(text.includes('Final total 250'), text);
    assert.ok(!text.includes('Draft'), `the old words are gone from ${JSON.stringify(text)}`);
    assert.ok(text.includes('Signed by the board'), text);
    // The new words sit where the old line was.
    const placed = shownLine(file.bytes, 'Final', '250');
    assert.ok(Math.abs(placed.y1 - line.y1) < 6 && Math.abs(placed.x0 - line.x0) < 6, JSON.stringify({ placed, line }));
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});
