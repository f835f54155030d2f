/*
 * Rewrites note and path coordinates in place, page by page. The PDF is opened once per call, and
 * the transform for a page is worked out when the first mark on it needs it, then reused. A page
 * index the document lacks gives a null mapping, and its marks are skipped.
 */
#include "editing/shown_marks.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <map>
#include <memory>

#include "editing/edit_document.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::editing {

namespace {

// Shown point → top-based point of one page.
struct PageMapping {
    fz_matrix shown_to_user = fz_identity;
    fz_rect media = fz_empty_rect;

    PathPoint top_based(double x, double y) const {
        const fz_point u = fz_transform_point(fz_make_point(static_cast<float>(x), static_cast<float>(y)), shown_to_user);
        // User space grows upward, so y is measured down from the media box's top. With a 600 ×
        // 800 media box and an unturned crop box from (50, 50) to (550, 750), shown (0, 0) is user
        // (50, 750) and becomes (50, 50).
        return {u.x - media.x0, media.y1 - u.y};
    }
};

class Mappings {
public:
    explicit Mappings(const Bytes& pdf) : doc_(std::make_shared<const Bytes>(pdf)) {}

    const PageMapping* page(int index) {
        if (index < 0 || index >= doc_.page_count()) return nullptr;
        auto it = pages_.find(index);
        if (it != pages_.end()) return &it->second;
        pdf::PdfPage page(doc_, index);
        PageMapping m;
        mupdf(doc_.context(), [&](fz_context* c) {
            const fz_rect bounds = fz_bound_page(c, page.handle());
            pdf_page* pp = pdf_page_from_fz_page(c, page.handle());
            fz_matrix ctm = fz_identity;
            fz_rect ignored;
            pdf_page_transform(c, pp, &ignored, &ctm);
            m.media = pdf_to_rect(c, pdf_dict_get_inheritable(c, pp->obj, PDF_NAME(MediaBox)));
            // The rendered page starts at the bounds' corner; the page transform maps user space there.
            m.shown_to_user = fz_concat(fz_translate(bounds.x0, bounds.y0), fz_invert_matrix(ctm));
        });
        // Map nodes don't move, so pointers handed out earlier stay valid as pages are added.
        return &pages_.emplace(index, m).first->second;
    }

private:
    pdf::PdfDocument doc_;
    std::map<int, PageMapping> pages_;
};

}  // namespace

void place_as_shown(const Bytes& pdf, std::vector<StickyNote>& notes, std::vector<FreehandPath>& paths) {
    if (notes.empty() && paths.empty()) return;
    Mappings mappings(pdf);
    for (StickyNote& n : notes) {
        const PageMapping* m = mappings.page(n.pageIndex);
        if (!m) continue;
        // Both corners are computed before n is overwritten. A turn can swap which is upper left,
        // hence the minimum and absolute difference below.
        const PathPoint a = m->top_based(n.x, n.y), b = m->top_based(n.x + n.width, n.y + n.height);
        n.x = std::min(a.x, b.x);
        n.y = std::min(a.y, b.y);
        n.width = std::abs(b.x - a.x);
        n.height = std::abs(b.y - a.y);
    }
    for (FreehandPath& p : paths) {
        const PageMapping* m = mappings.page(p.pageIndex);
        if (!m) continue;
        for (PathPoint& point : p.points) point = m->top_based(point.x, point.y);
    }
}

}  // namespace kelvra::editing
