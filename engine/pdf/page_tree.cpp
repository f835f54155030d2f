#include "pdf/page_tree.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <climits>

namespace kelvra::pdf {

// Everything here runs inside MuPDF's error frames: C calls, C arrays and trivial locals only.
namespace {

void push(fz_context* ctx, PageObjects* list, pdf_obj* obj) {
    if (list->count == list->capacity) {
        const int capacity = list->capacity ? (list->capacity > INT_MAX / 2 ? INT_MAX : list->capacity * 2) : 64;
        if (capacity == list->capacity) fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
        list->items = fz_realloc_array(ctx, list->items, capacity, pdf_obj*);
        list->capacity = capacity;
    }
    list->items[list->count++] = pdf_keep_obj(ctx, obj);
}

struct Walk {
    PageObjects pages;   // what was found, in order
    PageObjects marked;  // every node and page marked on the way, unmarked at the end
    int limit;           // pages the file's size allows
    bool truthful;       // nothing skipped and every /Count right
};

// An inner node of the tree, as MuPDF's page lookup tells one from a page.
bool is_tree_node(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (type) return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, obj, PDF_NAME(Kids)) && !pdf_dict_get(ctx, obj, PDF_NAME(MediaBox));
}

// The pages under `node`, appended to the walk's list. Each node and page is taken once: met
// again (a cycle, a shared subtree, a page listed twice) it is skipped, which also bounds the walk
// by the objects the file has.
int walk(fz_context* ctx, pdf_obj* node, int depth, Walk* w) {
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    int found = 0;
    for (int i = 0; i < n; ++i) {
        if (w->pages.count >= w->limit) {
            w->truthful = false;
            break;
        }
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!pdf_is_dict(ctx, kid) || pdf_mark_obj(ctx, kid)) {
            w->truthful = false;
            continue;
        }
        push(ctx, &w->marked, kid);
        if (!pdf_is_indirect(ctx, kid)) w->truthful = false;  // a kid is a reference to an object of its own
        if (!is_tree_node(ctx, kid)) {
            push(ctx, &w->pages, kid);
            ++found;
        } else if (depth + 1 < kMaxPageTreeDepth) {
            found += walk(ctx, kid, depth + 1, w);
        } else {
            w->truthful = false;
        }
    }
    pdf_obj* count = pdf_dict_get(ctx, node, PDF_NAME(Count));
    if (!pdf_is_int(ctx, count) || pdf_to_int(ctx, count) != found) w->truthful = false;
    return found;
}

// The value a page inherits for `key`: its own, else the nearest one up its /Parent chain (the
// chain MuPDF reads when it loads the page), followed for at most kMaxPageTreeDepth steps.
pdf_obj* inherited(fz_context* ctx, pdf_obj* page, pdf_obj* key) {
    pdf_obj* node = page;
    for (int step = 0; node && step <= kMaxPageTreeDepth; ++step) {
        if (pdf_obj* value = pdf_dict_get(ctx, node, key)) return value;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    return nullptr;
}

// One node, `root`, over the pages found; each page keeps what it inherited. A page that was a
// direct object inside a Kids array becomes an object of its own.
void rebuild(fz_context* ctx, pdf_document* doc, pdf_obj* root, PageObjects* pages) {
    pdf_obj* const keys[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
    pdf_obj* kids = pdf_new_array(ctx, doc, pages->count > 0 ? pages->count : 1);
    fz_try(ctx) {
        for (int i = 0; i < pages->count; ++i) {
            pdf_obj* page = pages->items[i];
            if (!pdf_is_indirect(ctx, page)) {
                pdf_obj* ref = pdf_add_object(ctx, doc, page);
                pdf_drop_obj(ctx, page);
                pages->items[i] = page = ref;
            }
            for (pdf_obj* key : keys)
                if (!pdf_dict_get(ctx, page, key))
                    if (pdf_obj* value = inherited(ctx, page, key)) pdf_dict_put(ctx, page, key, value);
            pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
            pdf_array_push(ctx, kids, page);
        }
        pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), pages->count);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, kids); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

void drop_page_objects(fz_context* ctx, PageObjects* pages) noexcept {
    for (int i = 0; i < pages->count; ++i) pdf_drop_obj(ctx, pages->items[i]);
    fz_free(ctx, pages->items);
    *pages = PageObjects{};
}

int settle_page_tree(fz_context* ctx, pdf_document* doc, std::size_t file_size, PageObjects* out) {
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* root = pdf_dict_get(ctx, catalog, PDF_NAME(Pages));
    if (!pdf_is_dict(ctx, root)) return 0;
    const std::size_t allowed = file_size / kMinBytesPerPage;
    Walk w{{}, {}, allowed > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(allowed), true};
    int count = 0;
    fz_try(ctx) {
        pdf_mark_obj(ctx, root);
        push(ctx, &w.marked, root);
        count = walk(ctx, root, 0, &w);
        if (!w.truthful) {
            if (!pdf_is_indirect(ctx, root)) {  // the Parent of every page must be one object
                root = pdf_add_object(ctx, doc, root);
                pdf_dict_put_drop(ctx, catalog, PDF_NAME(Pages), root);
            }
            rebuild(ctx, doc, root, &w.pages);
        }
    }
    fz_always(ctx) {
        for (int i = 0; i < w.marked.count; ++i) pdf_unmark_obj(ctx, w.marked.items[i]);
        drop_page_objects(ctx, &w.marked);
    }
    fz_catch(ctx) {
        drop_page_objects(ctx, &w.pages);
        fz_rethrow(ctx);
    }
    if (out)
        *out = w.pages;
    else
        drop_page_objects(ctx, &w.pages);
    return count;
}

}  // namespace kelvra::pdf
