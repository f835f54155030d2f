/*
 * Walks the widget annotations of a loaded page and copies each one's field name, type, value and
 * rectangle into plain C++ data that outlives the page. Field lookups run inside mupdf_try and the
 * strings are built outside it, because a MuPDF error is a longjmp that would skip their
 * destructors. A field whose lookups fail ends the whole call with a UserError, while an
 * unreadable item of an array value is just left out.
 */
#include "pdf/widgets.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>

#include "core/user_error.h"
#include "pdf/mupdf_handles.h"
#include "pdf/mupdf_try.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::pdf {

namespace {

using FzString = MupdfPtr<char>;

// One value object as text; nothing for objects that carry no text (numbers, null, broken).
std::optional<std::string> value_text(fz_context* ctx, pdf_obj* obj) {
    // `text` is borrowed from MuPDF and must not be freed; `owned` is allocated for us and must
    // be. At most one of them is set.
    const char* text = nullptr;
    char* owned = nullptr;
    bool ok = mupdf_try(ctx, [&] {
        if (pdf_is_name(ctx, obj)) {
            text = pdf_to_name(ctx, obj);
        } else if (pdf_is_string(ctx, obj)) {
            text = pdf_to_text_string(ctx, obj);
        } else if (pdf_is_stream(ctx, obj)) {  // a text field's value may be a text stream
            fz_buffer* buf = pdf_load_stream(ctx, obj);
            fz_try(ctx) {
                unsigned char* data = nullptr;
                size_t len = fz_buffer_storage(ctx, buf, &data);
                owned = pdf_new_utf8_from_pdf_string(ctx, reinterpret_cast<const char*>(data), len);
            }
            // Loading the stream gave us a reference, so it is dropped on success and failure
            // alike before the error travels on to the outer mupdf_try.
            fz_always(ctx) { fz_drop_buffer(ctx, buf); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        }
    });
    FzString hold(owned, MupdfDrop{ctx});
    if (!ok) return std::nullopt;
    if (owned) return std::string(owned);
    if (text) return std::string(text);
    return std::nullopt;
}

}  // namespace

std::vector<Widget> widgets(const PdfPage& page) {
    fz_context* ctx = page.document().context();
    pdf_page* pp = pdf_page_from_fz_page(ctx, page.handle());
    std::vector<Widget> out;
    if (!pp) return out;
    for (pdf_annot* w = pdf_first_widget(ctx, pp); w; w = pdf_next_widget(ctx, w)) {
        pdf_obj* obj = pdf_annot_obj(ctx, w);
        char* name = nullptr;
        const char* type = nullptr;
        pdf_obj* value = nullptr;
        // -1 means the value is no array; an empty array gives 0 and so a value that is present
        // but holds no text.
        int list_len = -1;
        fz_rect rect = fz_empty_rect;
        bool ok = mupdf_try(ctx, [&] {
            name = pdf_field_name(ctx, obj);
            type = pdf_field_type_string(ctx, obj);
            value = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V));
            if (pdf_is_array(ctx, value)) list_len = pdf_array_len(ctx, value);
            rect = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
        });
        // Takes ownership before the check below: a later call in the block can fail once the name
        // is allocated, and the throw must still free it.
        FzString hold(name, MupdfDrop{ctx});
        if (!ok) throw UserError("Failed to read page " + std::to_string(page.index() + 1));

        Widget widget;
        widget.fieldName = name ? name : "";
        widget.fieldType = type ? type : "";
        if (list_len >= 0) {
            std::vector<std::string> values;
            for (int i = 0; i < list_len; ++i) {
                pdf_obj* item = nullptr;
                if (!mupdf_try(ctx, [&] { item = pdf_array_get(ctx, value, i); })) continue;
                if (auto text = value_text(ctx, item)) values.push_back(std::move(*text));
            }
            widget.value = std::move(values);
        } else if (value) {
            // A single value that carries no text, such as a number, leaves the widget's value
            // absent.
            if (auto text = value_text(ctx, value)) widget.value = std::vector<std::string>{std::move(*text)};
        }
        widget.x0 = rect.x0, widget.y0 = rect.y0, widget.x1 = rect.x1, widget.y1 = rect.y1;
        out.push_back(std::move(widget));
    }
    return out;
}

}  // namespace kelvra::pdf
