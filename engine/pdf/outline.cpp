/*
 * Turns a PDF's linked outline dictionaries into a tree of plain items and writes those items as
 * JSON. The walk follows siblings in a loop and children by recursion, with one set of visited
 * objects shared by the whole walk. MuPDF calls that may throw run inside mupdf_try, while strings
 * and vectors are handled outside it, where no longjmp can skip their destructors.
 */
#include "pdf/outline.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "pdf/mupdf_try.h"
#include "pdf/pdf_document.h"

namespace kelvra::pdf {

namespace {

constexpr int kMaxDepth = 64;

struct Walker {
    fz_context* ctx;
    pdf_document* doc;
    std::unordered_set<int> visited;  // object numbers, so a /Next or /First loop ends

    // An entry's own Dest wins over its action. MuPDF counts pages from 0 and gives a negative
    // number for no page, so page 4 comes back as 5, and an external link or an error as 0.
    int destination_page(pdf_obj* node) {
        char* uri = nullptr;
        int page = -1;
        bool ok = mupdf_try(ctx, [&] {
            if (pdf_obj* dest = pdf_dict_get(ctx, node, PDF_NAME(Dest)))
                uri = pdf_parse_link_dest(ctx, doc, dest);
            else if (pdf_obj* action = pdf_dict_get(ctx, node, PDF_NAME(A)))
                uri = pdf_parse_link_action(ctx, doc, action, -1);
            if (uri) {
                float x = 0, y = 0;
                page = pdf_resolve_link(ctx, doc, uri, &x, &y);
            }
        });
        fz_free(ctx, uri);
        return ok && page >= 0 ? page + 1 : 0;
    }

    void walk(pdf_obj* node, int depth, std::vector<OutlineItem>& out) {
        while (node) {
            // If A's Next is B and B's Next is A again, the list ends as A, B. Direct objects have
            // no number of their own and are not tracked.
            if (pdf_is_indirect(ctx, node) && !visited.insert(pdf_to_num(ctx, node)).second) return;
            const char* title = nullptr;
            int flags = 0;
            pdf_obj* first = nullptr;
            pdf_obj* next = nullptr;
            bool ok = mupdf_try(ctx, [&] {
                title = pdf_to_text_string(ctx, pdf_dict_get(ctx, node, PDF_NAME(Title)));
                flags = pdf_dict_get_int(ctx, node, PDF_NAME(F));
                first = pdf_dict_get(ctx, node, PDF_NAME(First));
                next = pdf_dict_get(ctx, node, PDF_NAME(Next));
            });
            // An unreadable entry ends its sibling list, as its Next is unknown; the items already
            // collected stay.
            if (!ok) return;
            OutlineItem item;
            item.title = title ? title : "";
            item.italic = (flags & 1) != 0;
            // The flags are bits: 1 gives italic, 2 bold, 3 both.
            item.bold = (flags & 2) != 0;
            item.pageNumber = destination_page(node);
            // The top level is depth 0, so the deepest items kept are at depth 63. Children are
            // walked before the next sibling, so an object reachable both ways lands under the
            // child list.
            if (first && depth + 1 < kMaxDepth) walk(first, depth + 1, item.children);
            out.push_back(std::move(item));
            node = next;
        }
    }
};

}  // namespace

std::vector<OutlineItem> outline(const PdfDocument& document) {
    fz_context* ctx = document.context();
    std::vector<OutlineItem> items;
    // Null when the open document is not a PDF, which then has an empty outline.
    pdf_document* doc = pdf_document_from_fz_document(ctx, document.handle());
    if (!doc) return items;
    pdf_obj* first = nullptr;
    if (!mupdf_try(ctx, [&] { first = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines/First"); }))
        return items;
    Walker walker{ctx, doc, {}};
    walker.walk(first, 0, items);
    return items;
}

void to_json(nlohmann::json& j, const OutlineItem& item) {
    j = {{"title", item.title},
         {"page", item.pageNumber > 0 ? nlohmann::json(item.pageNumber) : nlohmann::json(nullptr)},
         {"bold", item.bold},
         {"italic", item.italic},
         {"children", item.children}};
}

}  // namespace kelvra::pdf
