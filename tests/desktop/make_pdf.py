#!/usr/bin/env python3
"""Writes a minimal one-page PDF (US Letter) with a large dark red block, rgb(89,20,31), and a
line of text. The app's own chrome does not use that colour, so a screenshot shows
whether the page was rendered.

Usage: make_pdf.py OUT.pdf "Title text" [PAGES]
The cross-reference table carries exact byte offsets, so strict readers accept the file.
"""
import sys


def pdf_string(text: str) -> str:
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def build(title: str, pages: int = 1) -> bytes:
    content = (
        "0.35 0.08 0.12 rg\n72 260 468 420 re f\n"
        "BT /F1 36 Tf 72 200 Td " + pdf_string(title) + " Tj ET\n"
        "BT /F1 14 Tf 72 170 Td (A page for the desktop smoke test.) Tj ET\n"
    ).encode("latin-1")
    kids = " ".join("%d 0 R" % (4 + 2 * i) for i in range(pages)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    for i in range(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: make_pdf.py OUT.pdf TITLE [PAGES]")
    with open(sys.argv[1], "wb") as f:
        f.write(build(sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else 1))
