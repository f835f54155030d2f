#include "pdf/page_text_stamp.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <string>

#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/mupdf_context.h"
#include "pdf/page_tree.h"

namespace kelvra::pdf {

namespace {

constexpr const char* kInvalidPdf = "Invalid PDF structure";
constexpr const char* kPasswordPdf = "This PDF is password-protected";

// WinAnsiEncoding's code for `cp`, or '?' when it has none. One line: breaks are not drawn.
unsigned char win_ansi_code(char32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r') return ' ';
    const int b = core::win_ansi_byte(cp);
    return b < 0 ? '?' : static_cast<unsigned char>(b);
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
};

// The page's media box; US Letter when it has none (as readers assume).
bool read_media_box(fz_context* ctx, pdf_document* doc, int index, Box* out) noexcept {
    volatile bool ok = true;  // survives MuPDF's longjmp
    fz_rect r = fz_empty_rect;
    fz_var(r);
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        r = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    }
    fz_catch(ctx) { ok = false; }
    if (!ok) return false;
    double x0 = fz_min(r.x0, r.x1), x1 = fz_max(r.x0, r.x1), y0 = fz_min(r.y0, r.y1), y1 = fz_max(r.y0, r.y1);
    if (x1 - x0 > 0 && y1 - y0 > 0) *out = Box{x0, y0, x1, y1};
    return true;
}

// A resource name for `font` in the page's font dictionary: the one it already has there, or
// the first free one of "KvHelv", "KvHelv1", ...
bool choose_font_name(fz_context* ctx, pdf_document* doc, int index, pdf_obj* font, char* name, std::size_t size) noexcept {
    volatile bool ok = true;  // survives MuPDF's longjmp
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        pdf_obj* fonts = res ? pdf_dict_get(ctx, res, PDF_NAME(Font)) : nullptr;
        for (int n = 0;; ++n) {
            if (n == 0)
                fz_snprintf(name, size, "KvHelv");
            else
                fz_snprintf(name, size, "KvHelv%d", n);
            pdf_obj* existing = fonts ? pdf_dict_gets(ctx, fonts, name) : nullptr;
            if (!existing || (pdf_is_indirect(ctx, existing) && pdf_to_num(ctx, existing) == pdf_to_num(ctx, font)))
                break;
        }
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

// Wraps the page's content in q … Q and appends `ops`, with `font` under `name` in its resources.
bool append_content(fz_context* ctx, pdf_document* doc, int index, pdf_obj* font, const char* name,
                    const std::string& ops) noexcept {
    volatile bool ok = true;  // survives MuPDF's longjmp
    fz_buffer* open_buf = nullptr;
    fz_buffer* ops_buf = nullptr;
    pdf_obj* contents = nullptr;
    fz_var(open_buf);
    fz_var(ops_buf);
    fz_var(contents);
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        pdf_obj* res = pdf_dict_get(ctx, page, PDF_NAME(Resources));
        if (!res) {
            // Inherited (or no) resources: give the page its own dictionary so the others keep theirs.
            pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            res = inherited ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 1);
            pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), res);
        }
        pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
        if (!fonts) fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1);
        pdf_dict_puts(ctx, fonts, name, font);

        open_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
        ops_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(ops.data()), ops.size());
        pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        contents = pdf_new_array(ctx, doc, 4);
        pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, open_buf, nullptr, 0));
        if (pdf_is_array(ctx, old)) {
            int n = pdf_array_len(ctx, old);
            for (int i = 0; i < n; ++i) pdf_array_push(ctx, contents, pdf_array_get(ctx, old, i));
        } else if (old) {
            pdf_array_push(ctx, contents, old);
        }
        pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, ops_buf, nullptr, 0));
        pdf_dict_put(ctx, page, PDF_NAME(Contents), contents);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, contents);
        fz_drop_buffer(ctx, open_buf);
        fz_drop_buffer(ctx, ops_buf);
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

pdf_obj* new_helvetica(fz_context* ctx, pdf_document* doc) noexcept {
    pdf_obj* font = nullptr;
    fz_var(font);
    fz_try(ctx) {
        font = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 4));
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, font);
        font = nullptr;
    }
    return font;
}

bool write_document(fz_context* ctx, pdf_document* doc, std::vector<std::uint8_t>* bytes) noexcept {
    volatile bool ok = true;  // survives MuPDF's longjmp
    fz_buffer* out = nullptr;
    fz_output* os = nullptr;
    fz_var(out);
    fz_var(os);
    fz_try(ctx) {
        out = fz_new_buffer(ctx, 64 * 1024);
        os = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;  // encryption kept as it was
        pdf_write_document(ctx, doc, os, &opts);
        fz_close_output(ctx, os);
    }
    fz_always(ctx) { fz_drop_output(ctx, os); }
    fz_catch(ctx) { ok = false; }
    if (ok) {
        unsigned char* data = nullptr;
        std::size_t len = fz_buffer_storage(ctx, out, &data);
        try {
            bytes->assign(data, data + len);
        } catch (...) {
            ok = false;
        }
    }
    fz_drop_buffer(ctx, out);
    return ok;
}

}  // namespace

std::string win_ansi_literal(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = win_ansi_code(core::next_code_point(utf8, i));
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x80) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

PageTextStamper::PageTextStamper(std::span<const std::uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())) {
    if (bytes_->empty()) throw UserError(kInvalidPdf);
    fz_context* ctx = new_private_context();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    volatile bool failed = false;
    volatile bool locked = false;
    volatile int count = 0;
    const unsigned char* data = bytes_->data();
    std::size_t size = bytes_->size();
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
        // MuPDF has already tried the empty password; anything else needs the user's.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, ""))
            locked = true;
        else
            count = settle_page_tree(ctx, doc, size, nullptr);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { failed = true; }
    if (failed || locked || count <= 0) {
        if (doc) pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
        throw UserError(locked ? kPasswordPdf : kInvalidPdf);
    }
    ctx_ = ctx;
    doc_ = doc;
    page_count_ = count;
}

PageTextStamper::~PageTextStamper() {
    pdf_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
}

MediaSize PageTextStamper::media_size(int index) const {
    if (index < 0 || index >= page_count_) throw UserError("Page out of range");
    Box box;
    if (!read_media_box(ctx_, doc_, index, &box)) throw UserError("Failed to read page " + std::to_string(index + 1));
    return {box.x1 - box.x0, box.y1 - box.y0};
}

void PageTextStamper::add(const TextStamp& stamp) {
    if (stamp.page < 0 || stamp.page >= page_count_) throw UserError("Page out of range");
    Box box;
    if (!read_media_box(ctx_, doc_, stamp.page, &box))
        throw UserError("Failed to read page " + std::to_string(stamp.page + 1));
    TextStamp placed = stamp;
    placed.x += box.x0;
    placed.y += box.y0;
    queued_[stamp.page].push_back(std::move(placed));
}

std::vector<std::uint8_t> PageTextStamper::save() {
    pdf_obj* font = nullptr;
    if (!queued_.empty()) {
        font = new_helvetica(ctx_, doc_);
        if (!font) throw UserError("Cannot add the font");
    }
    struct FontGuard {
        fz_context* ctx;
        pdf_obj* font;
        ~FontGuard() { pdf_drop_obj(ctx, font); }
    } guard{ctx_, font};
    for (const auto& [index, stamps] : queued_) {
        char name[32];
        if (!choose_font_name(ctx_, doc_, index, font, name, sizeof name))
            throw UserError("Failed to read page " + std::to_string(index + 1));
        std::string ops = "Q\n";
        for (const auto& s : stamps)
            ops += std::string("BT /") + name + ' ' + number(s.size) + " Tf " + number(s.r) + ' ' + number(s.g) + ' ' +
                   number(s.b) + " rg " + number(s.x) + ' ' + number(s.y) + " Td (" + win_ansi_literal(s.text) +
                   ") Tj ET\n";
        if (!append_content(ctx_, doc_, index, font, name, ops))
            throw UserError("Failed to write page " + std::to_string(index + 1));
    }
    std::vector<std::uint8_t> out;
    if (!write_document(ctx_, doc_, &out)) throw UserError("Cannot save the PDF");
    queued_.clear();
    return out;
}

}  // namespace kelvra::pdf
