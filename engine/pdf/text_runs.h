#pragma once
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kelvra::pdf {

class PdfPage;

// Where one character sits: its cell along the text direction, from the descender to the
// ascender (vertical text: the em across the column), as four corners in PDF user space —
// lower-left, lower-right, upper-right, upper-left as the text reads.
struct GlyphBox {
    std::array<double, 8> quad{};  // x1 y1 x2 y2 x3 y3 x4 y4
};

// A piece of a page's text drawn in one font and size along one line (docs/architecture.md,
// "PDF text runs", says exactly how runs are cut). Geometry is in PDF user space: points, origin
// at the lower left, the page's own /Rotate not applied.
struct TextRun {
    std::string str;                  // UTF-8
    double x = 0, y = 0;              // origin of the first glyph, on the baseline
    double width = 0;                 // advance along the text direction (vertical text: the em size)
    double height = 0;                // the em size (vertical text: the advance)
    std::string fontName;
    std::array<double, 6> transform{};  // text rendering matrix of the first glyph [a b c d e f]
    bool hasEOL = false;              // the run ends a line (the next run starts on another one)
    // With RunDetail::GlyphBoxes: one box per code point of `str`, in order (a space the gap
    // between two glyphs stands for covers that gap; the further characters of a ligature share
    // its glyph's box). Empty otherwise.
    std::vector<GlyphBox> glyphs;
};

// The runs of the page's content streams (annotations excluded) in drawing order. Visible,
// invisible (OCR layers), stroked and clipping text all count; text drawn twice by one text
// object (fill and stroke) counts once. Throws UserError when the page cannot be read.
enum class RunDetail { Text, GlyphBoxes };
std::vector<TextRun> text_runs(const PdfPage& page, RunDetail detail = RunDetail::Text);

// The same runs in the frame the view lays text out in: PDF user space moved so that the lower
// left corner of the box the page is shown through (its crop box within its media box) is the
// origin. Pages whose crop box starts at (0, 0), most of them, come out unchanged.
std::vector<TextRun> view_text_runs(const PdfPage& page, RunDetail detail = RunDetail::Text);

// {str, x, y, width, height, fontName, transform, hasEOL}; glyph boxes are not written.
void to_json(nlohmann::json& j, const TextRun& run);

}  // namespace kelvra::pdf
