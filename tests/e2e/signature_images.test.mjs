// The Signature and Images tools of the edit hub against `kelvra serve`: a signature drawn on the
// pad and dragged onto a turned page, and a JPEG dragged onto a page whose crop box does not start
// at 0,0. Each download is read by outside tools: `pdfimages -list` finds the picture at its pixel
// size, `qpdf --check` passes, and pdftoppm's render differs from the source only inside the box
// where the picture was dropped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { downloaded, editHub, openForEditing, settledBox } from './lib/edit_hub.mjs';
import { grayPage, imageOnlyPdf, turnedAndCroppedPdf, withPdfFile } from './lib/pdf.mjs';
import { openSession, snapshot } from './lib/session.mjs';

const NAME = 'placing.pdf';

/** Page 1 turned by /Rotate 90, page 2 with a crop box from (100, 150); both with a line of text. */
function placingPdf() {
  const content = (text) => `BT /F1 18 Tf 120 500 Td (${text}) Tj ET\n`;
  return turnedAndCroppedPdf([content('Turned page'), content('Cropped page')]);
}

/** A dark gray JPEG of 160 × 120 pixels, drawn by pdftoppm from an image-only page. */
function darkJpeg() {
  const pdf = imageOnlyPdf({ width: 4, height: 4, gray: Buffer.alloc(16, 60) }, 160, 120);
  return withPdfFile(pdf, (file, dir) => {
    execFileSync('pdftoppm', ['-jpeg', '-r', '72', '-singlefile', file, path.join(dir, 'dark')]);
    return readFileSync(path.join(dir, 'dark.jpg'));
  });
}

/** The pictures `pdfimages -list` finds on one page (soft masks left out): [width, height, encoding]. */
function listedImages(pdf, pageNumber) {
  return withPdfFile(pdf, (file) => {
    const n = String(pageNumber);
    const list = execFileSync('pdfimages', ['-list', '-f', n, '-l', n, file], { encoding: 'utf8' });
    return list
      .split('\n')
      .slice(2)
      .filter((line) => line.trim())
      .map((line) => line.trim().split(/\s+/))
      .filter((cols) => cols[2] === 'image')
      .map((cols) => [Number(cols[3]), Number(cols[4]), cols[8]]);
  });
}

function qpdfCheck(pdf) {
  withPdfFile(pdf, (file) => execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }));
}

/**
 * Where two renders of a page differ by more than a little: the bounding box of those pixels
 * (points of the shown page), or null when nothing changed.
 */
function changedArea(before, after) {
  assert.equal(after.width, before.width);
  assert.equal(after.height, before.height);
  let box = null;
  for (let y = 0; y < before.height; y += 1)
    for (let x = 0; x < before.width; x += 1) {
      if (Math.abs(after.at(x, y) - before.at(x, y)) <= 48) continue;
      box = box ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x), y1: Math.max(box.y1, y) } : { x0: x, y0: y, x1: x, y1: y };
    }
  return box;
}

describe('signature and images tools', () => {
  let session;
  let page;
  const hub = () => editHub(page);
  const tool = (label) => hub().getByRole('navigation', { name: 'Editing tools' }).getByRole('button', { name: label, exact: true });

  before(async () => {
    session = await openSession({ viewport: { width: 1280, height: 1400 }, acceptDownloads: true });
    ({ page } = session);
  });
  after(async () => {
    await session?.close();
  });

  /** The shown page's box on screen once it stops moving, and the scale it is drawn at. */
  const settledPage = async (pageNumber, shownWidth) => {
    await page.waitForFunction((n) => {
      const img = document.querySelector(`img[alt="Page ${n}"]`);
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
    }, pageNumber);
    const area = await settledBox(page, hub().getByTestId('placement-page'));
    return { area, scale: area.width / shownWidth };
  };

  /** Drags the picture box by its middle so its top-left corner goes to `to` (points of the shown page); returns where it is. */
  const dragBox = async ({ scale }, to) => {
    const box = hub().getByTestId('placement-box');
    await box.scrollIntoViewIfNeeded();
    const area = await hub().getByTestId('placement-page').boundingBox();
    const start = await box.boundingBox();
    const grab = { x: start.x + start.width / 2, y: start.y + start.height / 2 };
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down();
    await page.mouse.move(area.x + to.x * scale + start.width / 2, area.y + to.y * scale + start.height / 2, { steps: 6 });
    await page.mouse.up();
    const end = await box.boundingBox();
    return { x0: (end.x - area.x) / scale, y0: (end.y - area.y) / scale, x1: (end.x + end.width - area.x) / scale, y1: (end.y + end.height - area.y) / scale };
  };

  const assertWithin = (changed, box, slack = 2) => {
    assert.ok(changed, 'the picture shows on the page');
    assert.ok(
      changed.x0 >= box.x0 - slack && changed.y0 >= box.y0 - slack && changed.x1 <= box.x1 + slack && changed.y1 <= box.y1 + slack,
      `changes ${JSON.stringify(changed)} lie inside the box ${JSON.stringify(box)}`,
    );
  };

  it('draws a signature, drags it onto a turned page and downloads it there', async () => {
    const source = placingPdf();
    await openForEditing(page, NAME, source);
    await tool('Signature').click();
    await hub().getByText('Create your signature by drawing, typing, or uploading an image, then position it on the page.').waitFor();

    // Two strokes, one taken back, then a long stroke across the pad.
    const pad = await hub().getByTestId('signature-pad').boundingBox();
    const stroke = async (points) => {
      await page.mouse.move(pad.x + points[0][0], pad.y + points[0][1]);
      await page.mouse.down();
      for (const [x, y] of points.slice(1)) await page.mouse.move(pad.x + x, pad.y + y, { steps: 4 });
      await page.mouse.up();
    };
    await stroke([[40, 40], [120, 110]]);
    const undo = hub().getByRole('button', { name: 'Undo', exact: true });
    assert.equal(await undo.isDisabled(), false);
    await undo.click();
    assert.equal(await undo.isDisabled(), true);
    // Switching to "Type" and back clears the pad.
    await stroke([[60, 60], [200, 60]]);
    const inked = () =>
      page.evaluate(() => {
        const canvas = document.querySelector('[data-testid="signature-pad"]');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let count = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] < 128) count += 1;
        return count;
      });
    assert.ok((await inked()) > 0);
    await hub().getByRole('tab', { name: 'Type' }).click();
    await hub().getByRole('textbox', { name: 'Your Signature' }).waitFor();
    await hub().getByRole('tab', { name: 'Draw' }).click();
    await hub().getByTestId('signature-pad').waitFor();
    assert.equal(await inked(), 0);
    const padNow = await hub().getByTestId('signature-pad').boundingBox();
    Object.assign(pad, padNow);
    await stroke([[30, 100], [120, 40], [220, 110], [320, 40], [380, 100]]);
    const apply = hub().getByRole('button', { name: 'Apply Signature & Download' });
    assert.equal(await apply.isDisabled(), true);
    await hub().getByRole('button', { name: 'Use Signature' }).click();
    await hub().getByTestId('placement-box').waitFor();
    assert.equal(await hub().getByRole('spinbutton', { name: 'Width' }).inputValue(), '200');
    assert.equal(await hub().getByRole('spinbutton', { name: 'Height' }).inputValue(), '75');

    const before = grayPage(source, 1);
    const shown = await settledPage(1, before.width);
    const box = await dragBox(shown, { x: 420, y: 300 });
    await snapshot(hub(), 'signature-placed.png');
    const file = await downloaded(page, () => apply.click());
    assert.equal(file.name, 'placing_signed.pdf');
    await page.getByRole('heading', { name: file.name, includeHidden: true }).waitFor();
    await hub().getByRole('button', { name: 'Use Signature' }).waitFor();
    assert.equal(await hub().getByTestId('placement-box').count(), 0);

    qpdfCheck(file.bytes);
    assert.deepEqual(listedImages(file.bytes, 1), [[400, 150, 'image']]);
    assertWithin(changedArea(before, grayPage(file.bytes, 1)), box);
  });

  it('drags a JPEG onto a cropped page at the chosen opacity', async () => {
    await tool('Images').click();
    await hub().getByText('Upload an image (PNG/JPG), position it on the page, then apply.').waitFor();
    await hub().getByRole('combobox', { name: 'Page' }).click();
    await page.getByRole('option', { name: 'Page 2' }).click();
    await page.getByRole('listbox').waitFor({ state: 'detached' });

    await hub().getByTestId('image-upload-input').setInputFiles({ name: 'notes.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
    await hub().getByText('Please upload a PNG or JPG image').waitFor();
    await hub().getByTestId('image-upload-input').setInputFiles({ name: 'stamp.jpg', mimeType: 'image/jpeg', buffer: darkJpeg() });
    await hub().getByTestId('placement-box').waitFor();
    assert.equal(await hub().getByRole('spinbutton', { name: 'Width' }).inputValue(), '160');
    assert.equal(await hub().getByRole('spinbutton', { name: 'Height' }).inputValue(), '120');
    await hub().getByRole('button', { name: 'Change Image' }).waitFor();

    const opacity = hub().getByRole('slider', { name: /Opacity/ });
    await opacity.focus();
    await page.keyboard.press('Home');
    for (let i = 0; i < 8; i += 1) await page.keyboard.press('ArrowRight');
    await hub().getByText('Opacity: 50%').waitFor();

    const before = grayPage(placingPdf(), 2);
    const shown = await settledPage(2, before.width);
    const box = await dragBox(shown, { x: 150, y: 120 });
    const file = await downloaded(page, () => hub().getByRole('button', { name: 'Add Image & Download' }).click());
    assert.equal(file.name, 'placing_signed_with_image.pdf');
    await page.getByRole('heading', { name: file.name, includeHidden: true }).waitFor();

    qpdfCheck(file.bytes);
    assert.deepEqual(listedImages(file.bytes, 2), [[160, 120, 'jpeg']]);
    const after = grayPage(file.bytes, 2);
    assertWithin(changedArea(before, after), box);
    // Inside the box the dark gray (60) shows at half opacity over white.
    const middle = after.at(Math.round((box.x0 + box.x1) / 2), Math.round((box.y0 + box.y1) / 2));
    assert.ok(Math.abs(middle - 157) < 25, `the image shows at half opacity in the middle of its box (gray ${middle})`);
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.pageErrors, []);
  });
});
