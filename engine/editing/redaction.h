#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kelvra::editing {

using core::Bytes;

// A rectangle in the page's PDF user space: points, origin lower left, the page's /Rotate not
// applied (the space text runs are reported in).
struct PdfRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct RedactionLabel {
    PdfRect rect;
    std::string text;
};

// What to burn into one page: black boxes, and white boxes carrying a dark-red label. `replaced`
// are plain white boxes over text that is being replaced: they take only the glyphs whose centre
// they hold, so a neighbouring line whose descenders or capitals reach in stays text.
struct PageRedactions {
    std::vector<PdfRect> rects;
    std::vector<RedactionLabel> labels;
    std::vector<PdfRect> replaced;
};

// By 0-based page index; pages without an entry are copied unchanged.
using RedactionMap = std::map<int, PageRedactions>;

// What becomes of the document information and the XMP metadata: carried over from the source
// (and marked as ours), or left out altogether, our own marking included, so the result says
// nothing about where it came from.
enum class DocumentMetadata { Keep, Remove };

// Rebuilds the document with every page of `map` replaced by a picture of the page as displayed
// (JPEG, `dpi` dots per inch, the longer side capped at 16384 pixels and the pixel count at
// `pdf::kMaxRenderPixels`) with the boxes burned in, plus an invisible text layer of the glyphs that were shown and whose outlines meet no box.
// Other pages are copied with the resources they use; document-level structures (information,
// outline, form, names) are not carried over, the information and XMP metadata only with
// DocumentMetadata::Keep. Throws UserError("Invalid page index: {i}") for a page outside the
// document.
Bytes flattenRedactedPages(const Bytes& pdf, const RedactionMap& map, double dpi = 150,
                           DocumentMetadata metadata = DocumentMetadata::Keep);

struct RedactionRect {
    int pageIndex = 0;
    PdfRect rect;
};
// A box drawn on a page as it is displayed and rendered: points from the top-left corner of its
// crop box, its /Rotate applied. `pageIndex` is 0-based.
struct DrawnRect {
    int pageIndex = 0;
    double x = 0, y = 0, width = 0, height = 0;
};
// Each shown box in its page's user space, where the redaction wants it: a box drawn on a rotated
// page or one whose crop box does not start at 0,0 covers exactly what it was drawn over.
// UserError("Invalid page index: {i}") for a page outside the document.
std::vector<RedactionRect> user_space_rects(const Bytes& pdf, const std::vector<DrawnRect>& drawn);

// Black boxes, flattened at 150 dpi.
Bytes addRedactions(const Bytes& pdf, const std::vector<RedactionRect>& rects,
                    DocumentMetadata metadata = DocumentMetadata::Keep);

struct PiiRedactionItem {
    int pageIndex = 0;
    std::string piiType;
    std::string label;  // empty: "[piiType]"
    std::vector<PdfRect> rects;
};
enum class RedactionStyle { BlackBox, Placeholder };
// Metadata is removed unless asked otherwise: the values found may well be in it.
Bytes batchPiiRedact(const Bytes& pdf, const std::vector<PiiRedactionItem>& items, RedactionStyle style,
                     DocumentMetadata metadata = DocumentMetadata::Remove);

}  // namespace kelvra::editing
