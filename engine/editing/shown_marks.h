#pragma once
#include <vector>

#include "core/bytes.h"
#include "editing/drawing.h"

namespace kelvra::editing {

// Notes and paths placed on pages as they are shown (points from the top-left corner of the
// rendered page: crop box and the page's rotation applied) moved to the top-based coordinates the
// drawing functions take (from the top-left corner of the unturned media box), so a mark lands
// where it was put on a turned page or one whose crop box does not start at the media box's
// corner. On a quarter-turned page a note's width and height swap; its text runs along the
// unturned page. Marks on pages outside the document are left as they are (drawing skips them).
void place_as_shown(const Bytes& pdf, std::vector<StickyNote>& notes, std::vector<FreehandPath>& paths);

}  // namespace kelvra::editing
