#pragma once
#include <string>
#include <vector>

struct fz_context;
struct fz_page;

namespace kelvra::editing {

// A rectangle on the displayed page: points, origin at its top-left corner, y down (the space
// `fz_run_page` draws in with an identity transform).
struct ShownRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool centres_only = false;  // takes only the glyphs whose bounds' centre it holds
};

// One piece of the invisible text layer, in the displayed page's space.
struct ShownText {
    std::string utf8;
    double x = 0, y = 0;    // the first glyph's origin, on the baseline
    double dx = 1, dy = 0;  // unit direction of the text's advance
    double size = 0;        // em size, points
    double length = 0;      // from the origin to the end of the last glyph's advance
};

// The text a redacted page may keep, glyph by glyph: every glyph of the page's content that was
// shown (some pixel of the page, drawn at `scale` pixels per point, is that glyph's: not under
// later opaque content, not clipped or cropped away) and whose outline bounds meet no box (a box
// with `centres_only`: whose bounds' centre it does not hold).
// Kept glyphs that follow one another on a line are joined into pieces (a dropped glyph ends a
// piece). Text of annotations is not read, but annotations hide what they cover.
// Throws UserError("Failed to read page N") when MuPDF cannot draw the page.
std::vector<ShownText> kept_text(fz_context* ctx, fz_page* page, int page_number, const std::vector<ShownRect>& boxes,
                                 double scale);

}  // namespace kelvra::editing
