#pragma once
#include <string>
#include <vector>

#include "core/bytes.h"
#include "editing/drawing.h"

namespace kelvra::editing {

using core::Bytes;

// Region text editing: the user boxes text on the page, a vision model reads it, and the box is
// replaced by new text. The old text is removed for real, not just covered.

// What the vision model is asked about a boxed piece of page.
std::string region_reading_prompt();

// The model's answer read as {text, font, estimatedSize}: the span from the first "{" to the last
// "}" parsed as JSON. The text is its "text" (else the whole answer); the font "Merriweather" for
// "serif", "Roboto Mono" for "monospace", else "Roboto"; the size its "estimatedSize" rounded when
// within 6..72, else 12. An answer without such JSON is all text, in Roboto at 12.
struct RegionReading {
    std::string text;
    std::string font;
    int fontSize = 12;
};
RegionReading parse_region_reading(const std::string& answer);

// The program of a font installed on this machine whose family is `family` (any letter case),
// regular style preferred; empty when none is. Looked up once per name while the program runs.
Bytes installed_font_program(const std::string& family);

// A region edit for replaceTextRegionsRemovingOld: the box in points on the page as displayed
// (its crop box, its /Rotate applied) with the origin at its lower-left corner.
struct ShownTextEdit {
    int pageIndex = 0;
    double x = 0, y = 0, width = 0, height = 0;
    std::string newText;
    double fontSize = 12;
    // "Helvetica", "Times-Roman", "Courier", or the family of an installed font; a family that is
    // not installed is drawn in Helvetica.
    std::string fontFamily = "Helvetica";
};

struct ShownTextResult {
    Bytes pdf;
    std::vector<std::string> fallbackFonts;  // families asked for that were drawn in Helvetica
};

// Each box goes through redaction flattening as a white box, so every character centred in it
// leaves the page, then the new text is drawn over it as replaceTextRegionsBatch draws (on a white cover
// 2 points larger; glyphs of other lines under that margin are hidden there but stay text).
// Edits on pages outside the document are skipped.
ShownTextResult replaceTextRegionsRemovingOld(const Bytes& pdf, const std::vector<ShownTextEdit>& edits);

}  // namespace kelvra::editing
