// Redaction in the edit hub against `kelvra serve` and the fake AI service on loopback:
// - PII Redact: the detector's answer for a letter with names, e-mails, a card number and an IBAN
//   is reviewed by category and redacted; the downloaded copy, read by pdftotext and by mutool,
//   holds none of the values while a word beside them on the same line is still there.
// - Redact: boxes drawn on a turned page and on a page whose crop box does not start at 0,0 come
//   out exactly where they were drawn (pdftoppm renders compared pixel by pixel outside the box).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { downloaded, editHub, openForEditing, settledBox } from './lib/edit_hub.mjs';
import { startFakeAi } from './lib/fake_ai.mjs';
import { grayPage, multiPagePdf, turnedAndCroppedPdf, withPdfFile } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const LETTER = 'client-letter.pdf';
const SHAPES = 'shapes.pdf';
const REMOVE_METADATA = 'Also remove document information and XMP metadata';

const LETTER_LINES = {
  1: ['Customer Jane Doe wrote from jane@doe.org today', 'Card 4111 1111 1111 1111 and IBAN DE89 3704 0044 0532 0130 00 on file'],
  2: ['Copy to jane@doe.org and Max Mustermann kindly'],
};

const entity = (type, value, page, confidence = 0.95) => ({ type, value, redactedValue: `[${type}]`, page, confidence });
const ENTITIES = [
  entity('NAME', 'Jane Doe', 1),
  entity('EMAIL', 'jane@doe.org', 1),
  entity('CREDIT_CARD', '4111 1111 1111 1111', 1),
  entity('OTHER', 'DE89 3704 0044 0532 0130 00', 1, 0.8),
  entity('NAME', 'Max Mustermann', 2),
];

/** Page 1 turned by /Rotate 90, page 2 with a crop box from (100, 150); both show words and a dark bar. */
function shapesPdf() {
  const content = (words) =>
    `0.2 g 150 420 260 40 re f 0 g\n${words.map(([x, y, text]) => `BT /F1 18 Tf ${x} ${y} Td (${text}) Tj ET`).join('\n')}\n`;
  return turnedAndCroppedPdf([
    content([[100, 600, 'SECRETONE'], [100, 300, 'Visible words stay']]),
    content([[160, 600, 'SECRETTWO'], [160, 300, 'Visible words stay']]),
  ]);
}

/** Where pdftotext finds `word` on a page as displayed (points from the top-left corner). */
function shownWord(pdf, pageNumber, word) {
  return withPdfFile(pdf, (file) => {
    const n = String(pageNumber);
    const html = execFileSync('pdftotext', ['-cropbox', '-bbox', '-f', n, '-l', n, file, '-'], { encoding: 'utf8' });
    const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`).exec(html);
    if (!m) throw new Error(`no ${word} on page ${pageNumber}`);
    const [x0, y0, x1, y1] = m.slice(1).map(Number);
    return { x0, y0, x1, y1 };
  });
}

function pdfText(pdf, pageNumber) {
  const range = pageNumber ? ['-f', String(pageNumber), '-l', String(pageNumber)] : [];
  return withPdfFile(pdf, (file) => execFileSync('pdftotext', [...range, file, '-'], { encoding: 'utf8' }));
}

/** The text MuPDF's own reader finds on every page. */
function mutoolText(pdf) {
  return withPdfFile(pdf, (file) => execFileSync('mutool', ['draw', '-q', '-F', 'txt', '-o', '-', file], { encoding: 'utf8' }));
}

/**
 * Compares two renders of one page: the box (pixels, inclusive) must be black in `after`, and
 * outside it, grown by `margin`, every pixel of `after` must match one of `before` within a pixel
 * (JPEG and two renderers blur letter edges, nothing more). Returns the count of pixels that do not.
 */
function compareOutsideBox(before, after, box, margin = 3) {
  assert.equal(after.width, before.width);
  assert.equal(after.height, before.height);
  let dark = 0;
  let inside = 0;
  for (let y = box.y0 + 2; y <= box.y1 - 2; y += 1)
    for (let x = box.x0 + 2; x <= box.x1 - 2; x += 1) {
      inside += 1;
      if (after.at(x, y) < 48) dark += 1;
    }
  assert.ok(inside > 0 && dark === inside, `the box is black where it was drawn (${dark} of ${inside} pixels)`);
  let differing = 0;
  for (let y = 0; y < before.height; y += 1)
    for (let x = 0; x < before.width; x += 1) {
      if (x >= box.x0 - margin && x <= box.x1 + margin && y >= box.y0 - margin && y <= box.y1 + margin) continue;
      let near = false;
      for (let dy = -1; dy <= 1 && !near; dy += 1)
        for (let dx = -1; dx <= 1 && !near; dx += 1) {
          const u = x + dx;
          const v = y + dy;
          near = u >= 0 && v >= 0 && u < before.width && v < before.height && Math.abs(after.at(x, y) - before.at(u, v)) <= 96;
        }
      if (!near) differing += 1;
    }
  return differing;
}

/**
 * A server (pointed at a fresh fake AI service) and a browser per suite, each starting from the
 * landing view, where a document is opened and the edit hub shown for it.
 */
function redactionSuite() {
  const s = { fake: null, session: null, page: null };
  s.hub = () => editHub(s.page);
  s.tool = (label) => s.hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label, exact: true });

  before(async () => {
    s.fake = await startFakeAi();
    s.session = await openSession({ serverEnv: s.fake.env, viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    s.page = s.session.page;
  });

  after(async () => {
    try {
      await s.session?.close();
    } finally {
      await s.fake?.stop();
    }
  });

  s.openDocument = (name, buffer) => openForEditing(s.page, name, buffer);
  /** The file a click downloads: its suggested name and bytes. */
  s.downloaded = (click) => downloaded(s.page, click);
  return s;
}

describe('PII redaction', () => {
  const suite = redactionSuite();
  let page;
  let fake;
  const { hub, tool } = suite;
  before(() => {
    ({ page, fake } = suite);
  });
  it('finds personal information, reviews it by category and redacts it for good', async () => {
    const letter = multiPagePdf({ pageCount: 2, lines: [], pageLines: LETTER_LINES });
    await suite.openDocument(LETTER, letter);
    await fake.script({ route: 'detectPii', body: { hasPii: true, riskLevel: 'high', entities: ENTITIES } });

    await tool('PII Redact').click();
    await hub().getByText('Auto-Detect & Redact Personal Information').waitFor();
    await hub().getByRole('button', { name: 'Scan for Personal Information' }).click();
    await hub().getByText('Found 5 unique PII item(s) (5 located in PDF). Risk level:').waitFor();
    const sent = (await fake.log()).find((r) => r.path === '/api/ai/detect-pii');
    assert.match(sent.body.chunks[0].text, /Jane Doe wrote from jane@doe\.org/);

    // One group per category, in the fixed order.
    const groups = hub().getByRole('button', { name: /^(Email|Credit Card|Name|Other)$/ });
    assert.deepEqual(await groups.allTextContents(), ['Email1/1', 'Credit Card1/1', 'Name2/2', 'Other1/1']);
    assert.equal(await hub().getByRole('checkbox', { name: 'Max Mustermann' }).isChecked(), true);
    await hub().getByText('5 of 5 selected').waitFor();
    assert.equal(await hub().getByRole('checkbox', { name: REMOVE_METADATA }).isChecked(), true);
    await snapshot(hub(), 'redaction-pii-review.png');

    await hub().getByRole('button', { name: 'Apply Redactions (5 Items)' }).click();
    await hub().getByText('Redaction Complete — 5 item(s) redacted').waitFor();
    await hub().getByText('EMAIL: "jane@doe.org" Redacted on pages 1, 2').waitFor();
    await page.getByRole('heading', { name: 'client-letter_pii_redacted.pdf', includeHidden: true }).waitFor();

    const file = await suite.downloaded(() => hub().getByRole('button', { name: 'Download Redacted Copy' }).click());
    assert.equal(file.name, 'client-letter_pii_redacted.pdf');
    // Two readers that share no code: poppler's and MuPDF's.
    for (const text of [pdfText(file.bytes), mutoolText(file.bytes)]) {
      for (const value of ['Jane', 'Doe', 'jane@doe.org', '4111', 'DE89', '3704', 'Mustermann'])
        assert.ok(!text.includes(value), `${value} is gone from ${JSON.stringify(text)}`);
      // Words on the same lines that were not selected are still text.
      for (const word of ['Customer', 'today', 'IBAN', 'kindly']) assert.ok(text.includes(word), `${word} stays in ${JSON.stringify(text)}`);
    }
  });

  it('scans the redacted copy again and takes values typed by hand', async () => {
    // The redacted copy is the working copy now. The detector names a value that is nowhere in
    // its text, so nothing can be placed; a typed value that is not there is refused, one that
    // is there joins the list, selected.
    await fake.script({ route: 'detectPii', body: { hasPii: true, riskLevel: 'low', entities: [entity('NAME', 'Nobody Known', 1, 0.5)] } });
    await hub().getByRole('button', { name: 'Scan Again' }).click();
    await hub().getByRole('button', { name: 'Scan for Personal Information' }).click();
    await hub().getByText('PII was detected in the text but none could be precisely located in the PDF layout. This can happen with scanned documents or unusual text encoding.').waitFor();
    const field = hub().getByRole('textbox', { name: 'Add custom value to redact' });
    await field.fill('Absent Value');
    await hub().getByRole('button', { name: 'Add', exact: true }).click();
    await hub().getByText('Value not found in the PDF text').waitFor();
    await field.fill('kindly');
    await field.press('Enter');
    await hub().getByText('1 of 1 selected').waitFor();
  });

  it('raised no page errors', () => {
    assert.deepEqual(suite.session.pageErrors, []);
  });
});

describe('manual redaction', () => {
  const suite = redactionSuite();
  let page;
  const { hub, tool } = suite;
  before(() => {
    ({ page } = suite);
  });
  it('puts boxes drawn on a turned page and on a cropped page exactly where they were drawn', async () => {
    const source = shapesPdf();
    await suite.openDocument(SHAPES, source);
    await tool('Redact').click();
    await hub().getByText('Redaction permanently blacks out content.').waitFor();
    const surface = hub().getByTestId('redact-page');

    let current = source;
    const cases = [
      { pageNumber: 1, word: 'SECRETONE' },
      { pageNumber: 2, word: 'SECRETTWO' },
    ];
    for (const { pageNumber, word } of cases) {
      if (pageNumber !== 1) {
        await hub().getByRole('combobox', { name: 'Page' }).click();
        await page.getByRole('option', { name: `Page ${pageNumber}` }).click();
        // The menu and its backdrop are gone before the drag, or they take the pointer.
        await page.getByRole('listbox').waitFor({ state: 'detached' });
      }
      await hub().getByRole('img', { name: `Page ${pageNumber}` }).waitFor();
      await page.waitForFunction((n) => {
        const img = document.querySelector(`img[alt="Page ${n}"]`);
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
      }, pageNumber);
      // The page as displayed, in points, and the scale it is shown at, once its box is settled.
      const shownWidth = grayPage(current, pageNumber).width;
      const area = await settledBox(page, surface);
      const scale = area.width / shownWidth;
      const target = shownWord(current, pageNumber, word);
      const from = { x: area.x + Math.floor((target.x0 - 4) * scale), y: area.y + Math.floor((target.y0 - 4) * scale) };
      const to = { x: area.x + Math.ceil((target.x1 + 4) * scale), y: area.y + Math.ceil((target.y1 + 4) * scale) };
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 5 });
      await page.mouse.up();
      await hub().getByText('1 redaction total').waitFor();
      if (pageNumber === 1) await snapshot(hub(), 'redaction-manual-box.png');

      const file = await suite.downloaded(() => hub().getByRole('button', { name: 'Apply 1 Redaction & Download' }).click());
      assert.equal(file.name, pageNumber === 1 ? 'shapes_redacted.pdf' : 'shapes_redacted_redacted.pdf');
      await hub().getByText('0 redactions total').waitFor();

      // The drawn box in points of the shown page: black there, nothing moved elsewhere.
      const box = {
        x0: Math.ceil((from.x - area.x) / scale),
        y0: Math.ceil((from.y - area.y) / scale),
        x1: Math.floor((to.x - area.x) / scale),
        y1: Math.floor((to.y - area.y) / scale),
      };
      const before = grayPage(source, pageNumber);
      const afterRender = grayPage(file.bytes, pageNumber);
      const differing = compareOutsideBox(before, afterRender, box);
      assert.ok(differing < (before.width * before.height) / 1000, `${differing} pixels changed outside the box on page ${pageNumber}`);
      const text = pdfText(file.bytes, pageNumber);
      assert.ok(!text.includes(word), `${word} is gone from ${JSON.stringify(text)}`);
      assert.ok(text.includes('Visible words stay'), `the other words stay in ${JSON.stringify(text)}`);
      current = file.bytes;
      await page.getByRole('heading', { name: file.name, includeHidden: true }).waitFor();
    }
  });

  it('raised no page errors', () => {
    assert.deepEqual(suite.session.pageErrors, []);
  });
});
