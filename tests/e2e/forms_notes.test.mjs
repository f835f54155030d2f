// Forms and notes against `kelvra serve`:
// - Form filling: controls lie over the fields of an upright page and of a turned, cropped one;
//   values typed in place come out of "Download Filled PDF" as the fields' values (qpdf --json)
//   and as their appearances (pdftotext); the open document stays as it was.
// - Annotate: a sticky note and a freehand line burnt into a copy; pdftotext finds the note.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { downloaded, editHub } from './lib/edit_hub.mjs';
import { withPdfFile, writePdf } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const FORM = 'application-form.pdf';

/**
 * Page 1 upright: text field "name" (two widgets, one per page), check box "agree" (stored
 * checked), radio group "size" (S, L), drop-down "color". Page 2: crop box 50 100 562 742, turned
 * 90 degrees, with the second widget of "name" and the text field "city".
 */
function formPdf() {
  const widget = '/Type /Annot /Subtype /Widget /F 4 ';
  const da = '/DA (/Helv 12 Tf 0 g) ';
  const stream = (head, data) => `<< ${head} /Length ${data.length} >>\nstream\n${data}\nendstream`;
  const checkAp = (on) => `/AP << /N << /${on} 14 0 R /Off 15 0 R >> >> `;
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 10 0 R 13 0 R] /DR << /Font << /Helv 11 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>',
    '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 11 0 R >> >> /Contents 12 0 R /Annots [16 0 R 6 0 R 8 0 R 9 0 R 10 0 R] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [50 100 562 742] /Rotate 90 /Annots [17 0 R 13 0 R] >>',
    `<< /FT /Tx /T (name) ${da}/Kids [16 0 R 17 0 R] >>`,
    `<< ${widget}/FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 650 115 665] ${checkAp('Yes')}/P 3 0 R >>`,
    '<< /FT /Btn /Ff 49152 /T (size) /V /Off /Kids [8 0 R 9 0 R] >>',
    `<< ${widget}/Parent 7 0 R /AS /Off /Rect [100 600 115 615] ${checkAp('S')}/P 3 0 R >>`,
    `<< ${widget}/Parent 7 0 R /AS /Off /Rect [130 600 145 615] ${checkAp('L')}/P 3 0 R >>`,
    `<< ${widget}/FT /Ch /Ff 131072 /T (color) /Opt [(Red) (Green) (Blue)] /Rect [100 550 300 570] ${da}/P 3 0 R >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    stream('', 'BT /F1 14 Tf 72 740 Td (Application form) Tj ET'),
    `<< ${widget}/FT /Tx /T (city) /V (Paris) /Rect [100 500 300 520] ${da}/P 4 0 R >>`,
    stream('/Type /XObject /Subtype /Form /BBox [0 0 15 15]', '0 g 3 3 9 9 re f'),
    stream('/Type /XObject /Subtype /Form /BBox [0 0 15 15]', ''),
    `<< ${widget}/Parent 5 0 R /Rect [100 700 300 720] /P 3 0 R >>`,
    `<< ${widget}/Parent 5 0 R /Rect [100 600 300 620] /P 4 0 R >>`,
  ]);
}

/** Runs an outside reader on the document; returns its standard output. */
function readWith(pdf, command, args) {
  return withPdfFile(pdf, (file) => execFileSync(command, [...args, file, ...(command === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' }));
}

/** Field full name → value, as qpdf reads the form (text values without qpdf's "u:" mark). */
function qpdfValues(pdf) {
  const report = JSON.parse(readWith(pdf, 'qpdf', ['--json', '--json-key=acroform']));
  const values = {};
  for (const field of report.acroform.fields) values[field.fullname] = typeof field.value === 'string' ? field.value.replace(/^u:/, '') : field.value;
  return values;
}

function assertValid(pdf) {
  assert.doesNotThrow(() => readWith(pdf, 'qpdf', ['--check']), 'qpdf --check passes');
}

describe('forms and notes', () => {
  let session;
  let page;
  const hub = () => editHub(page);
  const field = (name) => page.locator(`[data-field="${name}"]`);

  before(async () => {
    session = await openSession({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    page = session.page;
    await page.setInputFiles('#pdf-upload-input', { name: FORM, mimeType: 'application/pdf', buffer: formPdf() });
    await page.getByRole('heading', { name: FORM }).waitFor();
    await page.getByText('Loading PDF…').waitFor({ state: 'hidden' });
    const closeAi = page.getByRole('button', { name: 'Close AI panel' });
    if (await closeAi.count()) await closeAi.click();
  });

  after(async () => {
    await session?.close();
  });

  it('fills the form in place and downloads a copy that other readers show filled', async () => {
    await field('name').first().waitFor();
    // The turned, cropped page: "city" sits 400 points from the shown left edge (of 642) and 50
    // from the top (of 512), 20 wide and 200 high.
    const pageBox = await page.locator('[data-page-number="2"] [data-page-box]').boundingBox();
    const city = await field('city').boundingBox();
    assert.ok(pageBox && city);
    const k = pageBox.width / 642;
    for (const [got, want] of [
      [city.x - pageBox.x, 400 * k],
      [city.y - pageBox.y, 50 * k],
      [city.width, 20 * k],
      [city.height, 200 * k],
    ])
      assert.ok(Math.abs(got - want) < 2, `city control at ${got}, expected ${want}`);
    assert.equal(await field('city').inputValue(), 'Paris');
    assert.equal(await field('agree').isChecked(), true);

    await field('name').first().fill('Ada Lovelace');
    assert.equal(await field('name').nth(1).inputValue(), 'Ada Lovelace', 'both widgets of one field show the typed value');
    await field('size').first().fill('L');
    await field('color').selectOption('Blue');
    await field('agree').press('Space');
    assert.equal(await field('agree').isChecked(), false, 'the check box answers the keyboard');
    await snapshot(page, 'forms-overlay.png');

    const button = page.getByRole('button', { name: 'Download Filled PDF' });
    const file = await downloaded(page, () => button.click());
    assert.equal(file.name, 'filled-form.pdf');
    assertValid(file.bytes);
    assert.deepEqual(qpdfValues(file.bytes), { name: 'Ada Lovelace', agree: '/Off', size: '/L', color: 'Blue', city: 'Paris' });
    const text = readWith(file.bytes, 'pdftotext', ['-layout']);
    for (const shown of ['Ada Lovelace', 'Blue', 'Paris']) assert.ok(text.includes(shown), `${shown} in ${JSON.stringify(text)}`);

    // The open document itself is unchanged.
    const open = await page.evaluate(async () => {
      const state = await fetch('/ipc/session.fileBlob', { method: 'POST', body: '{}' }).then((r) => r.json());
      return Array.from(new Uint8Array(await fetch(`/blob/${encodeURIComponent(state.id)}`).then((r) => r.arrayBuffer())));
    });
    assert.equal(qpdfValues(Buffer.from(open)).name, null);
  });

  it('burns a sticky note and a drawing into a copy', async () => {
    await page.getByRole('button', { name: '✏️ Edit PDF' }).click();
    await hub().waitFor();
    await hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: 'Annotate', exact: true }).click();
    const sheet = hub().getByTestId('annotate-page');
    await sheet.waitFor();
    const box = await sheet.boundingBox();
    assert.ok(box);

    await hub().getByRole('button', { name: 'Add Sticky Note' }).click();
    await page.mouse.click(box.x + 60, box.y + 200);
    const editor = page.getByRole('dialog', { name: 'Edit Sticky Note' });
    await editor.getByPlaceholder('Enter note text...').fill('Check the address');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'hidden' });
    await hub().getByText('Page 1 • Check the address').waitFor();

    await hub().getByRole('button', { name: 'Freehand Draw' }).click();
    await page.mouse.move(box.x + 250, box.y + 250);
    await page.mouse.down();
    for (let i = 1; i <= 5; i += 1) await page.mouse.move(box.x + 250 + i * 20, box.y + 250 + i * 8);
    await page.mouse.up();
    await hub().getByText('2 annotations', { exact: true }).waitFor();
    await snapshot(hub(), 'annotate-tool.png');

    const file = await downloaded(page, () => hub().getByRole('button', { name: 'Apply 2 Annotations & Download' }).click());
    assert.equal(file.name, 'application-form_annotated.pdf');
    assertValid(file.bytes);
    const text = readWith(file.bytes, 'pdftotext', ['-f', '1', '-l', '1']);
    assert.ok(text.includes('Check the address'), `the note's text in ${JSON.stringify(text)}`);
    await hub().getByText('0 annotations', { exact: true }).waitFor();
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});
