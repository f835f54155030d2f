#include "pdf/page_writer.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdio>

#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/mupdf_try.h"

namespace kelvra::pdf {

namespace {

const char* base_font_name(StandardFont f) {
    switch (f) {
        case StandardFont::HelveticaBold: return "Helvetica-Bold";
        case StandardFont::TimesRoman: return "Times-Roman";
        case StandardFont::Courier: return "Courier";
        default: return "Helvetica";
    }
}

pdf_obj* add_stream(fz_context* ctx, pdf_document* doc, const std::string& data) {
    pdf_obj* ref = nullptr;
    const char* p = data.data();
    const size_t n = data.size();
    mupdf(ctx, [&](fz_context* c) {
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(p), n);
        fz_try(c) { ref = pdf_add_stream(c, doc, buf, nullptr, 0); }
        fz_always(c) { fz_drop_buffer(c, buf); }
        fz_catch(c) { fz_rethrow(c); }
    });
    return ref;
}

// The page's resource dictionary, made its own first: a direct dictionary on the page. One that is
// indirect (other pages may name the same object), inherited from the page tree or missing is
// replaced by a copy. MuPDF calls only.
pdf_obj* own_resources(fz_context* c, pdf_document* doc, pdf_obj* page) {
    pdf_obj* own = pdf_dict_get(c, page, PDF_NAME(Resources));
    if (pdf_is_dict(c, own) && !pdf_is_indirect(c, own)) return own;
    pdf_obj* from = pdf_is_dict(c, own) ? own : pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    pdf_obj* copy = pdf_is_dict(c, from) ? pdf_copy_dict(c, from) : pdf_new_dict(c, doc, 4);
    pdf_dict_put_drop(c, page, PDF_NAME(Resources), copy);
    return copy;
}

// The `category` dictionary of the page's own `resources`, for adding to. On first use it is
// replaced by a copy: it may be an object other pages' resources name too, and a copy of their
// resources (own_resources copies one level) still holds the very same category dictionaries.
// A damaged file may name the page itself as the category: a copy of the page would hold the
// page's direct resources, which would then hold the copy, a loop of direct objects that MuPDF's
// writer follows until the stack runs out. Such a category names no resource; a new one is made.
pdf_obj* own_category(fz_context* c, pdf_document* doc, pdf_obj* page, pdf_obj* resources, const char* category,
                      bool copy) {
    pdf_obj* sub = pdf_dict_gets(c, resources, category);
    if (!pdf_is_dict(c, sub) || pdf_resolve_indirect_chain(c, sub) == pdf_resolve_indirect_chain(c, page)) {
        sub = pdf_new_dict(c, doc, 2);
    } else if (copy) {
        sub = pdf_copy_dict(c, sub);
    } else {
        return sub;
    }
    pdf_dict_puts_drop(c, resources, category, sub);
    return sub;
}

}  // namespace

std::string pdf_num(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

std::string pdf_hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    out.push_back('>');
    return out;
}

DocumentResources::DocumentResources(fz_context* ctx, pdf_document* doc) : ctx_(ctx), doc_(doc) {}

DocumentResources::~DocumentResources() {
    for (pdf_obj* o : kept_) pdf_drop_obj(ctx_, o);
    for (auto& [_, m] : metrics_) fz_drop_font(ctx_, m.font);
    for (fz_font* f : custom_fonts_) fz_drop_font(ctx_, f);
}

template <class Fill>
pdf_obj* DocumentResources::add_object(Fill&& fill) {
    kept_.reserve(kept_.size() + 1);  // so keeping it cannot fail once it exists
    pdf_obj* ref = nullptr;
    pdf_document* doc = doc_;
    mupdf(ctx_, [&](fz_context* c) noexcept {
        pdf_obj* dict = pdf_new_dict(c, doc, 4);
        fz_try(c) {
            fill(c, dict);
            ref = pdf_add_object(c, doc, dict);
        }
        fz_always(c) { pdf_drop_obj(c, dict); }
        fz_catch(c) { fz_rethrow(c); }
    });
    kept_.push_back(ref);
    return ref;
}

pdf_obj* DocumentResources::standard_font(StandardFont font) {
    auto it = fonts_.find(font);
    if (it != fonts_.end()) return it->second;
    const char* base = base_font_name(font);
    pdf_obj* ref = add_object([base](fz_context* c, pdf_obj* dict) noexcept {
        pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(c, dict, PDF_NAME(BaseFont), base);
        pdf_dict_put(c, dict, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    });
    fonts_[font] = ref;
    return ref;
}

const DocumentResources::Metrics& DocumentResources::metrics(StandardFont font) {
    auto it = metrics_.find(font);
    if (it != metrics_.end()) return it->second;
    // MuPDF's built-in faces for the standard fonts share their metrics.
    Metrics m;
    const char* base = base_font_name(font);
    mupdf(ctx_, [&](fz_context* c) {
        m.font = fz_new_base14_font(c, base);
        fz_try(c) {
            for (int b = 0; b < 256; ++b) {
                const char32_t u = core::win_ansi_char(b);
                if (u == 0) continue;
                const int gid = fz_encode_character(c, m.font, static_cast<int>(u));
                m.widths[static_cast<std::size_t>(b)] = fz_advance_glyph(c, m.font, gid, 0);
            }
        }
        fz_catch(c) {
            fz_drop_font(c, m.font);
            fz_rethrow(c);
        }
    });
    return metrics_.emplace(font, m).first->second;
}

double DocumentResources::text_width(StandardFont font, std::string_view win_ansi, double size) {
    const Metrics& m = metrics(font);
    double w = 0;
    for (char ch : win_ansi) w += m.widths[static_cast<unsigned char>(ch)];
    return w * size;
}

pdf_obj* DocumentResources::opacity(double fill, double stroke) {
    auto key = std::make_pair(fill, stroke);
    auto it = states_.find(key);
    if (it != states_.end()) return it->second;
    pdf_obj* ref = add_object([fill, stroke](fz_context* c, pdf_obj* dict) noexcept {
        pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(c, dict, PDF_NAME(ca), fill);
        pdf_dict_put_real(c, dict, PDF_NAME(CA), stroke);
    });
    states_[key] = ref;
    return ref;
}

template <class Use>
void DocumentResources::from_bytes(const std::vector<std::uint8_t>& bytes, Use&& use) {
    kept_.reserve(kept_.size() + 1);  // so keeping what `use` adds cannot fail
    const unsigned char* data = bytes.data();
    const size_t n = bytes.size();
    mupdf(ctx_, [&](fz_context* c) noexcept {
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, data, n);
        fz_try(c) { use(c, buf); }
        fz_always(c) { fz_drop_buffer(c, buf); }
        fz_catch(c) { fz_rethrow(c); }
    });
}

CustomFont DocumentResources::custom_font(const std::vector<std::uint8_t>& program) {
    custom_fonts_.reserve(custom_fonts_.size() + 1);
    CustomFont f;
    pdf_document* doc = doc_;
    from_bytes(program, [&f, doc](fz_context* c, fz_buffer* buf) noexcept {
        fz_try(c) {
            f.font = fz_new_font_from_buffer(c, nullptr, buf, 0, 0);
            f.ref = pdf_add_cid_font(c, doc, f.font);
        }
        fz_catch(c) {
            fz_drop_font(c, f.font);
            fz_rethrow(c);
        }
    });
    custom_fonts_.push_back(f.font);
    kept_.push_back(f.ref);
    return f;
}

namespace {

// MuPDF embeds a picture it cannot pass through (a PNG, unlike a JPEG) as raw samples, and our
// saves do not compress streams: a 300-byte PNG became 180 KB of file. The samples of the image
// and of its soft mask are Flate-compressed in place. Runs inside MuPDF's error frames.
void deflate_raw_stream(fz_context* c, pdf_document* doc, pdf_obj* stream) {
    if (!pdf_is_stream(c, stream) || pdf_dict_get(c, stream, PDF_NAME(Filter))) return;
    fz_buffer* raw = pdf_load_raw_stream(c, stream);
    fz_buffer* packed = nullptr;
    fz_var(packed);
    fz_try(c) {
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(c, raw, &data);
        size_t packed_size = fz_deflate_bound(c, size);
        packed = fz_new_buffer(c, packed_size);
        fz_deflate(c, packed->data, &packed_size, data, size, FZ_DEFLATE_DEFAULT);
        packed->len = packed_size;
        pdf_update_stream(c, doc, stream, packed, 1);
        pdf_dict_put(c, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    }
    fz_always(c) {
        fz_drop_buffer(c, packed);
        fz_drop_buffer(c, raw);
    }
    fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

ImageObject DocumentResources::image(const std::vector<std::uint8_t>& bytes) {
    ImageObject img;
    pdf_document* doc = doc_;
    from_bytes(bytes, [&img, doc](fz_context* c, fz_buffer* buf) noexcept {
        fz_image* image = fz_new_image_from_buffer(c, buf);
        fz_try(c) {
            img.width = image->w;
            img.height = image->h;
            img.ref = pdf_add_image(c, doc, image);
            deflate_raw_stream(c, doc, img.ref);
            deflate_raw_stream(c, doc, pdf_dict_get(c, img.ref, PDF_NAME(SMask)));
        }
        fz_always(c) { fz_drop_image(c, image); }
        fz_catch(c) {
            pdf_drop_obj(c, img.ref);
            img.ref = nullptr;
            fz_rethrow(c);
        }
    });
    kept_.push_back(img.ref);
    return img;
}

PageWriter::PageWriter(DocumentResources& resources, pdf_obj* page) : res_(&resources), page_(page) {
    fz_rect box = fz_make_rect(0, 0, 612, 792);
    mupdf(res_->ctx(), [&](fz_context* c) {
        pdf_obj* mb = pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox));
        if (pdf_is_array(c, mb)) box = pdf_to_rect(c, mb);  // normalised: x0 ≤ x1, y0 ≤ y1
        if (fz_is_empty_rect(box)) box = fz_make_rect(0, 0, 612, 792);
    });
    x0_ = box.x0;
    y0_ = box.y0;
    width_ = box.x1 - box.x0;
    height_ = box.y1 - box.y0;
}

std::string PageWriter::name_for(const char* category, const char* prefix, pdf_obj* ref) {
    auto key = std::make_pair(std::string(category), ref);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    fz_context* ctx = res_->ctx();
    pdf_document* doc = res_->doc();
    const bool copy_category = own_categories_.count(category) == 0;
    char name[32];
    pdf_obj*& resources = resources_;
    pdf_obj* page = page_;
    mupdf(ctx, [&](fz_context* c) noexcept {
        if (!resources) resources = own_resources(c, doc, page);
        pdf_obj* sub = own_category(c, doc, page, resources, category, copy_category);
        for (int n = 1;; ++n) {
            fz_snprintf(name, sizeof name, "%s%d", prefix, n);
            if (!pdf_dict_gets(c, sub, name)) break;
        }
        pdf_dict_puts(c, sub, name, ref);
    });
    own_categories_.insert(category);
    names_[key] = name;
    return name;
}

void PageWriter::commit() {
    if (ops_.empty()) return;
    fz_context* ctx = res_->ctx();
    pdf_document* doc = res_->doc();
    pdf_obj* before = add_stream(ctx, doc, "q\n");
    pdf_obj* after = nullptr;
    try {
        after = add_stream(ctx, doc, "Q\n" + ops_);
    } catch (...) {
        pdf_drop_obj(ctx, before);
        throw;
    }
    pdf_obj* page = page_;
    mupdf(ctx, [&](fz_context* c) {
        fz_try(c) {
            pdf_obj* old = pdf_dict_get(c, page, PDF_NAME(Contents));
            pdf_obj* list = pdf_new_array(c, doc, 3);
            fz_try(c) {
                pdf_array_push(c, list, before);
                if (pdf_is_array(c, old)) {
                    for (int i = 0, n = pdf_array_len(c, old); i < n; ++i) pdf_array_push(c, list, pdf_array_get(c, old, i));
                } else if (old) {
                    pdf_array_push(c, list, old);
                }
                pdf_array_push(c, list, after);
                pdf_dict_put(c, page, PDF_NAME(Contents), list);
            }
            fz_always(c) { pdf_drop_obj(c, list); }
            fz_catch(c) { fz_rethrow(c); }
        }
        fz_always(c) {
            pdf_drop_obj(c, before);
            pdf_drop_obj(c, after);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
    ops_.clear();
}

}  // namespace kelvra::pdf
