// Writes small PDFs with correct cross-reference tables: text pages in Helvetica, and scans of
// them (pages that are only a picture).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';


/** @param {string} text ASCII text shown on the page. */
export function onePagePdf(text = 'Hello Kelvra') {
  const escaped = text.replace(/[\\()]/g, (c) => `\\${c}`);
  const content = `BT /F1 24 Tf 72 700 Td (${escaped}) Tj ET\n`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}endstream`,
  ];

  let pdf = '%PDF-1.4\n%\xE2\xE3\xCF\xD3\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(Buffer.byteLength(pdf, 'latin1'));
    pdf += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(pdf, 'latin1');
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

function escapeText(text) {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

/** Serialises numbered objects (index 0 is object 1) into a PDF with a correct cross-reference table. */
export function writePdf(objects, rootNumber = 1) {
  let pdf = '%PDF-1.4\n%\xE2\xE3\xCF\xD3\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(Buffer.byteLength(pdf, 'latin1'));
    pdf += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(pdf, 'latin1');
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root ${rootNumber} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

/**
 * A document of `pageCount` US Letter pages. Each page has a heading "Chapter N" and a few lines
 * of body text, followed by the lines `pageLines` gives for that page number; `outline` adds one
 * bookmark ("Chapter N") for each listed page.
 * @param {{ pageCount?: number, outline?: number[], lines?: string[], pageLines?: Record<number, string[]> }} options
 */
export function multiPagePdf({ pageCount = 3, outline = [], lines, pageLines = {} } = {}) {
  const body = lines ?? [
    'Kelvra keeps every note encrypted on this device.',
    'Select a sentence and press H to highlight it.',
    'Thumbnails and the outline move between pages.',
  ];
  // 1 catalog, 2 pages, 3 font, then page/content pairs, then the outline objects.
  const objects = [null, null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  const pageNumbers = [];
  for (let page = 1; page <= pageCount; page += 1) {
    const pageNumber = objects.length + 1;
    pageNumbers.push(pageNumber);
    let content = `BT /F1 28 Tf 72 700 Td (${escapeText(`Chapter ${page}`)}) Tj ET\n`;
    [...body, ...(pageLines[page] ?? [])].forEach((line, index) => {
      content += `BT /F1 14 Tf 72 ${650 - index * 24} Td (${escapeText(line)}) Tj ET\n`;
    });
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageNumber + 1} 0 R >>`);
    objects.push(`<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}endstream`);
  }
  let outlineRef = '';
  if (outline.length > 0) {
    const rootNumber = objects.length + 1;
    const first = rootNumber + 1;
    const last = rootNumber + outline.length;
    objects.push(`<< /Type /Outlines /First ${first} 0 R /Last ${last} 0 R /Count ${outline.length} >>`);
    outline.forEach((page, index) => {
      const number = first + index;
      const links = [
        index > 0 ? `/Prev ${number - 1} 0 R` : '',
        index < outline.length - 1 ? `/Next ${number + 1} 0 R` : '',
      ].join(' ');
      objects.push(`<< /Title (${escapeText(`Chapter ${page}`)}) /Parent ${rootNumber} 0 R ${links} /Dest [${pageNumbers[page - 1]} 0 R /Fit] >>`);
    });
    outlineRef = ` /Outlines ${rootNumber} 0 R /PageMode /UseOutlines`;
  }
  objects[0] = `<< /Type /Catalog /Pages 2 0 R${outlineRef} >>`;
  objects[1] = `<< /Type /Pages /Kids [${pageNumbers.map((n) => `${n} 0 R`).join(' ')}] /Count ${pageCount} >>`;
  return writePdf(objects);
}

/**
 * A one-page PDF whose page is only a picture: `gray` holds one byte per pixel, row by row from the
 * top, drawn over the whole page of `pageWidth` × `pageHeight` points.
 * @param {{ width: number, height: number, gray: Buffer }} image
 */
export function imageOnlyPdf({ width, height, gray }, pageWidth = 612, pageHeight = 792) {
  const data = deflateSync(gray);
  const content = `q ${pageWidth} 0 0 ${pageHeight} 0 0 cm /Im1 Do Q\n`;
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>`,
    `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length ${data.length} >>\nstream\n${data.toString('latin1')}\nendstream`,
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}endstream`,
  ]);
}

/**
 * Two US Letter pages in Helvetica (/F1): page 1 turned by /Rotate 90, page 2 with a crop box from
 * (100, 150), so what is shown starts neither at the media box's corner nor upright.
 * @param {[string, string]} contents the pages' content streams
 */
export function turnedAndCroppedPdf(contents) {
  const boxes = ['/MediaBox [0 0 612 792] /Rotate 90', '/MediaBox [0 0 612 792] /CropBox [100 150 520 720]'];
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  contents.forEach((text, i) => {
    objects.push(`<< /Type /Page /Parent 2 0 R ${boxes[i]} /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
    objects.push(`<< /Length ${Buffer.byteLength(text, 'latin1')} >>\nstream\n${text}endstream`);
  });
  return writePdf(objects);
}

/**
 * Runs `fn(file, dir)` with the document written to `file` (in.pdf) in a scratch folder `dir`
 * that is removed afterwards; returns what `fn` returns.
 * @param {Buffer} pdf
 */
export function withPdfFile(pdf, fn) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvra-e2e-'));
  try {
    const file = path.join(dir, 'in.pdf');
    writeFileSync(file, pdf);
    return fn(file, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** An 8-bit gray PGM file as pdftoppm writes it: its size and its pixels, row by row. */
function readPgm(file) {
  const pgm = readFileSync(file);
  // "P5 <width> <height> <maxval>" and one whitespace byte, then the pixels.
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error('pdftoppm wrote no 8-bit gray image');
  return { width: Number(header[1]), height: Number(header[2]), pixels: pgm.subarray(header[0].length) };
}

/** One page drawn by pdftoppm at 72 dpi in gray as displayed (crop box, turned): 1 pixel per point. */
export function grayPage(pdf, pageNumber) {
  return withPdfFile(pdf, (file, dir) => {
    const n = String(pageNumber);
    execFileSync('pdftoppm', ['-gray', '-r', '72', '-cropbox', '-f', n, '-l', n, '-singlefile', file, path.join(dir, 'page')]);
    const { width, height, pixels } = readPgm(path.join(dir, 'page.pgm'));
    return { width, height, at: (x, y) => pixels[y * width + x] };
  });
}

/**
 * A scan of a one-page US Letter PDF: its page drawn by pdftoppm at `dpi` in gray, wrapped as an
 * image-only page of the same size, so the document has no text layer at all.
 * @param {Buffer} pdf
 */
export function scannedPdf(pdf, dpi = 150) {
  return withPdfFile(pdf, (file, dir) => {
    execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-singlefile', file, path.join(dir, 'page')]);
    const { width, height, pixels } = readPgm(path.join(dir, 'page.pgm'));
    return imageOnlyPdf({ width, height, gray: pixels });
  });
}
