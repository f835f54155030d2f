#pragma once
// A small interactive form written by hand: one field of every kind a user fills, plus a
// signature field and a push button that are never offered.
//
// Page 1 (612 × 792, upright): text field "name" (first widget, 100 700 300 720), check box
// "agree" (on state "Yes", stored checked), radio group "size" (export values "S" and "L"),
// drop-down "color" (options "Red", "Green" and "Blue" stored as "bl"), signature "sig", push
// button "reset". Page 2: media box 612 × 792, crop box 50 100 562 742, turned 90 degrees; the
// second widget of "name" (100 600 300 620) and the text field "city" (stored "Paris").
#include <cstdint>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace kelvra::test {

// With `need_appearances`, the form asks readers to make the fields' appearances themselves.
inline std::vector<std::uint8_t> form_pdf(bool need_appearances = false) {
    auto stream = [](const std::string& head, const std::string& data) {
        return "<< " + head + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 ";
    const std::string text_da = "/DA (/Helv 12 Tf 0 g) ";
    const std::string check_ap = "/AP << /N << /Yes 14 0 R /Off 15 0 R >> >> ";
    return raw_pdf({
        // 1 catalog, 2 pages
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 10 0 R 13 0 R 16 0 R 17 0 R] "
        "/DR << /Font << /Helv 11 0 R >> >> /DA (/Helv 0 Tf 0 g) " +
            std::string(need_appearances ? "/NeedAppearances true " : "") + ">> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        // 3, 4 pages
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 11 0 R >> >> /Contents 12 0 R "
        "/Annots [18 0 R 6 0 R 8 0 R 9 0 R 10 0 R 16 0 R 17 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [50 100 562 742] /Rotate 90 "
        "/Annots [19 0 R 13 0 R] >>",
        // 5 text field "name" with two widgets (18, 19)
        "<< /FT /Tx /T (name) " + text_da + "/Kids [18 0 R 19 0 R] >>",
        // 6 check box "agree"
        "<< " + widget + "/FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 650 115 665] " + check_ap + "/P 3 0 R >>",
        // 7 radio group "size" with widgets 8 (S) and 9 (L)
        "<< /FT /Btn /Ff 49152 /T (size) /V /Off /Kids [8 0 R 9 0 R] >>",
        "<< " + widget + "/Parent 7 0 R /AS /Off /Rect [100 600 115 615] /AP << /N << /S 14 0 R /Off 15 0 R >> >> /P 3 0 R >>",
        "<< " + widget + "/Parent 7 0 R /AS /Off /Rect [130 600 145 615] /AP << /N << /L 14 0 R /Off 15 0 R >> >> /P 3 0 R >>",
        // 10 drop-down "color"
        "<< " + widget + "/FT /Ch /Ff 131072 /T (color) /Opt [(Red) (Green) [(bl) (Blue)]] /Rect [100 550 300 570] " +
            text_da + "/P 3 0 R >>",
        // 11 font, 12 page 1 content
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("", "BT /F1 12 Tf 72 740 Td (Application form) Tj ET"),
        // 13 text field "city" on page 2
        "<< " + widget + "/FT /Tx /T (city) /V (Paris) /Rect [100 500 300 520] " + text_da + "/P 4 0 R >>",
        // 14, 15 check mark appearances (on, off)
        stream("/Type /XObject /Subtype /Form /BBox [0 0 15 15]", "0 g 3 3 9 9 re f"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 15 15]", ""),
        // 16 signature field, 17 push button
        "<< " + widget + "/FT /Sig /T (sig) /Rect [400 100 500 150] /P 3 0 R >>",
        "<< " + widget + "/FT /Btn /Ff 65536 /T (reset) /Rect [400 200 480 220] /P 3 0 R >>",
        // 18, 19 widgets of "name"
        "<< " + widget + "/Parent 5 0 R /Rect [100 700 300 720] /P 3 0 R >>",
        "<< " + widget + "/Parent 5 0 R /Rect [100 600 300 620] /P 4 0 R >>",
    });
}

}  // namespace kelvra::test
