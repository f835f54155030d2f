#include "editing/redaction.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/edit_document.h"
#include "editing/redaction_text.h"
#include "pdf/jpeg_encode.h"
#include "pdf/mupdf_handles.h"
#include "pdf/page_writer.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::editing {

using pdf::pdf_num;

// Rotated and cropped pages. A redacted page is rebuilt from a picture of the page as it is
// displayed: its crop box, turned by its /Rotate. The new page has no /Rotate, so it comes out
// upright showing the same area as before. Its media box is the old media box as displayed (turned
// with the page) and its crop box sits inside it where the old one did, so a reader that shows the
// media box (pdftoppm without -cropbox, some printers) still finds every line where it was; what
// lay outside the crop box was never shown and is left blank.
// Boxes arrive in the source page's user space and are carried through the source page's
// transform (user space → displayed page), so they land on what they covered; the kept text is
// read on the displayed page (redaction_text.h) and written where its glyphs were, turned with
// them.

namespace {

// A flattened page's raster: its longer side (JPEG's limit is 65535) and its pixel count (the
// viewer's render cap) are both bounded; a larger page is drawn at the scale that fits.
constexpr int kMaxSide = 16384;
constexpr int kJpegQuality = 92;

fz_rect normalised(const PdfRect& r) {
    const double x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
    const double y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
    return fz_make_rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}

struct LabelJob {
    fz_rect box;  // pixels
    const char* text;
};

struct RasterJob {
    fz_page* page;
    float scale;
    const fz_rect* boxes;  // pixels
    int box_count;
    const LabelJob* labels;
    int label_count;
};

// Renders the displayed page at the job's scale and paints the boxes and labels over it. MuPDF
// calls only (see pdf/mupdf_try.h); null when MuPDF failed.
fz_pixmap* raster_page(fz_context* ctx, const RasterJob& job) noexcept {
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_path* path = nullptr;
    fz_text* text = nullptr;
    fz_font* font = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_var(path);
    fz_var(text);
    fz_var(font);
    fz_try(ctx) {
        const float s = job.scale;
        const fz_matrix m = fz_scale(s, s);
        const fz_irect area = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, job.page), m));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 0xff);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, job.page, dev, m, nullptr);

        const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
        const float dark_red[3] = {0xB3 / 255.f, 0x1A / 255.f, 0x1A / 255.f};
        const int total = job.box_count + job.label_count;
        for (int i = 0; i < total; ++i) {
            const bool label = i >= job.box_count;
            const fz_rect r = label ? job.labels[i - job.box_count].box : job.boxes[i];
            path = fz_new_path(ctx);
            fz_rectto(ctx, path, r.x0, r.y0, r.x1, r.y1);
            fz_fill_path(ctx, dev, path, 0, fz_identity, fz_device_rgb(ctx), label ? white : black, 1,
                         fz_default_color_params);
            fz_drop_path(ctx, path);
            path = nullptr;
        }
        for (int i = 0; i < job.label_count; ++i) {
            const LabelJob& l = job.labels[i];
            const float height = l.box.y1 - l.box.y0;
            const float size = std::min(0.75f * height, 12 * s);
            // Starts 1 point into the box and is squeezed to end by its right edge.
            const float max_width = (l.box.x1 - l.box.x0) - s;
            if (size <= 0 || max_width <= 0 || !l.text[0]) continue;
            if (!font) font = fz_new_base14_font(ctx, "Helvetica");
            const fz_matrix end = fz_measure_string(ctx, font, fz_identity, l.text, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            const float natural = end.e * size;
            const float squeeze = natural > max_width ? max_width / natural : 1;
            // Baseline a little below the middle, so the letters' body sits centred in the box.
            const float baseline = (l.box.y0 + l.box.y1) / 2 + 0.35f * size;
            text = fz_new_text(ctx);
            fz_show_string(ctx, text, font, fz_make_matrix(size * squeeze, 0, 0, -size, l.box.x0 + s, baseline), l.text, 0,
                           0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), dark_red, 1, fz_default_color_params);
            fz_drop_text(ctx, text);
            text = nullptr;
        }
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_path(ctx, path);
        fz_drop_text(ctx, text);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
    }
    return pix;
}


// The letters of the Latin ligatures U+FB00–U+FB06, which fonts draw as one glyph.
constexpr const char* kLigatureLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

// A piece's text for the invisible layer: ligatures written as their letters ("ﬁnal" stays
// "final"), other characters above code 255 left out; empty when nothing is left or a remaining
// character has no WinAnsi code (the piece is then skipped).
std::string layer_text(const std::string& utf8) {
    std::string out;
    for (char32_t c : core::decode_utf8(utf8)) {
        if (c >= 0xFB00 && c <= 0xFB06) {
            out += kLigatureLetters[c - 0xFB00];
            continue;
        }
        if (c > 255) continue;
        const int b = core::win_ansi_byte(c);
        if (b < 0) return {};
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// A redacted page ready to be written: its picture and invisible text.
struct FlatPage {
    Bytes jpeg;
    double width = 0, height = 0;               // the crop box's size in points, as displayed
    double media_width = 0, media_height = 0;   // the media box's, as displayed
    double crop_x = 0, crop_y = 0;              // the crop box's corner in the new page's user space
    std::vector<ShownText> text;                // in the new page's user space (y up)
};

// The media box of `page` in its own user space; empty when it has none that makes sense.
fz_rect user_media_box(fz_context* ctx, pdf_page* page) {
    fz_rect box = fz_empty_rect;
    mupdf(ctx, [&](fz_context* c) {
        box = pdf_to_rect(c, pdf_dict_get_inheritable(c, page->obj, PDF_NAME(MediaBox)));
    });
    return box;
}

FlatPage flatten_page(const pdf::PdfDocument& source, int index, const PageRedactions& marks, double dpi) {
    pdf::PdfPage page(source, index);
    fz_context* ctx = source.context();
    fz_page* fp = page.handle();
    fz_rect bounds{};
    fz_matrix ctm = fz_identity;
    pdf_page* pp = nullptr;
    mupdf(ctx, [&](fz_context* c) {
        bounds = fz_bound_page(c, fp);
        pp = pdf_page_from_fz_page(c, fp);
        if (pp) {
            fz_rect mediabox;
            pdf_page_transform(c, pp, &mediabox, &ctm);
        }
    });
    FlatPage out;
    out.width = bounds.x1 - bounds.x0;
    out.height = bounds.y1 - bounds.y0;
    if (!(out.width > 0 && out.height > 0)) throw UserError("Failed to render page " + std::to_string(index + 1));
    // The media box as displayed holds the crop box (MuPDF shows their intersection); one that
    // does not, or none at all, leaves the new page at the crop box's size.
    const fz_rect media = pp ? fz_transform_rect(user_media_box(ctx, pp), ctm) : fz_empty_rect;
    const bool media_holds_crop = media.x0 <= bounds.x0 && media.y0 <= bounds.y0 && media.x1 >= bounds.x1 &&
                                  media.y1 >= bounds.y1;
    out.media_width = media_holds_crop ? media.x1 - media.x0 : out.width;
    out.media_height = media_holds_crop ? media.y1 - media.y0 : out.height;
    out.crop_x = media_holds_crop ? bounds.x0 - media.x0 : 0;
    out.crop_y = media_holds_crop ? media.y1 - bounds.y1 : 0;

    double s = dpi / 72.0;
    const double longest = std::max(out.width, out.height);
    if (longest * s > kMaxSide) s = kMaxSide / longest;
    s = pdf::capped_scale(out.width, out.height, s);
    const fz_matrix to_pixels = fz_concat(ctm, fz_scale(static_cast<float>(s), static_cast<float>(s)));

    std::vector<fz_rect> covered;  // user space: boxes and label boxes
    std::vector<fz_rect> boxes;    // pixels
    std::vector<LabelJob> labels;
    for (const PdfRect& r : marks.rects) {
        covered.push_back(normalised(r));
        boxes.push_back(fz_transform_rect(covered.back(), to_pixels));
    }
    for (const RedactionLabel& l : marks.labels) {
        covered.push_back(normalised(l.rect));
        labels.push_back({fz_transform_rect(covered.back(), to_pixels), l.text.c_str()});
    }
    for (const PdfRect& r : marks.replaced) {
        covered.push_back(normalised(r));
        labels.push_back({fz_transform_rect(covered.back(), to_pixels), ""});
    }

    const RasterJob job{fp, static_cast<float>(s), boxes.data(), static_cast<int>(boxes.size()), labels.data(),
                        static_cast<int>(labels.size())};
    {
        pdf::MupdfPtr<fz_pixmap> pix = pdf::owned(ctx, raster_page(ctx, job));
        if (!pix) throw UserError("Failed to render page " + std::to_string(index + 1));
        out.jpeg = pdf::encode_jpeg(fz_pixmap_samples(ctx, pix.get()), fz_pixmap_width(ctx, pix.get()),
                                    fz_pixmap_height(ctx, pix.get()), fz_pixmap_stride(ctx, pix.get()), kJpegQuality);
    }  // the raster goes before the next page is drawn

    std::vector<ShownRect> shown_boxes;
    const std::size_t first_replaced = marks.rects.size() + marks.labels.size();
    for (std::size_t i = 0; i < covered.size(); ++i) {
        const fz_rect d = fz_transform_rect(covered[i], ctm);
        shown_boxes.push_back({d.x0, d.y0, d.x1, d.y1, i >= first_replaced});
    }
    out.text = kept_text(ctx, fp, index + 1, shown_boxes, s);
    // Displayed page (y down from its top-left corner) → the new page's user space (y up).
    for (ShownText& t : out.text) {
        t.x += out.crop_x - bounds.x0;
        t.y = out.crop_y + bounds.y1 - t.y;
        t.dy = -t.dy;
    }
    return out;
}

// The invisible text layer (render mode 3: searchable and selectable, never painted) in
// Helvetica, each piece squeezed or stretched to the length it had on the page.
std::string text_layer(pdf::DocumentResources& res, pdf::PageWriter& page, const std::vector<ShownText>& pieces) {
    const std::string font = page.font_name(res.standard_font(pdf::StandardFont::Helvetica));
    std::string ops = "BT 3 Tr 0 g\n";
    for (const ShownText& t : pieces) {
        const std::string shown = layer_text(t.utf8);
        if (shown.empty() || !(t.size > 0)) continue;
        const double natural = res.text_width(pdf::StandardFont::Helvetica, shown, t.size);
        const double stretch = natural > 0 && t.length > 0 ? std::clamp(t.length / natural, 0.1, 10.0) : 1;
        ops += '/' + font + ' ' + pdf_num(t.size) + " Tf " + pdf_num(stretch * 100) + " Tz " + pdf_num(t.dx) + ' ' +
               pdf_num(t.dy) + ' ' + pdf_num(-t.dy) + ' ' + pdf_num(t.dx) + ' ' + pdf_num(t.x) + ' ' + pdf_num(t.y) +
               " Tm " + pdf::pdf_hex(shown) + " Tj\n";
    }
    return ops + "ET\n";
}

void set_crop_box(EditDocument& doc, int index, const FlatPage& flat) {
    pdf_obj* page = doc.page_object(index);
    const fz_rect crop = fz_make_rect(static_cast<float>(flat.crop_x), static_cast<float>(flat.crop_y),
                                      static_cast<float>(flat.crop_x + flat.width), static_cast<float>(flat.crop_y + flat.height));
    mupdf(doc.ctx(), [&](fz_context* c) { pdf_dict_put_rect(c, page, PDF_NAME(CropBox), crop); });
}

// The source's document information and catalog XMP stream, copied into `out`.
void carry_metadata(const EditDocument& source, EditDocument& out) {
    pdf_document* src = source.doc();
    pdf_document* dst = out.doc();
    mupdf(out.ctx(), [src, dst](fz_context* c) {
        pdf_obj* info = pdf_resolve_indirect(c, pdf_dict_get(c, pdf_trailer(c, src), PDF_NAME(Info)));
        if (pdf_is_dict(c, info)) {
            pdf_obj* copy = pdf_graft_object(c, dst, info);
            pdf_dict_put_drop(c, pdf_trailer(c, dst), PDF_NAME(Info), pdf_add_object_drop(c, dst, copy));
        }
        pdf_obj* xmp = pdf_dict_getp(c, pdf_trailer(c, src), "Root/Metadata");
        if (pdf_is_stream(c, xmp))
            pdf_dict_put_drop(c, pdf_dict_get(c, pdf_trailer(c, dst), PDF_NAME(Root)), PDF_NAME(Metadata),
                              pdf_graft_object(c, dst, xmp));
    });
}

// Copied pages keep their content but not metadata streams of their own.
void drop_page_metadata(EditDocument& out, int index) {
    pdf_obj* page = out.page_object(index);
    mupdf(out.ctx(), [page](fz_context* c) {
        pdf_dict_del(c, page, PDF_NAME(Metadata));
        pdf_dict_dels(c, page, "PieceInfo");
    });
}

}  // namespace

Bytes flattenRedactedPages(const Bytes& pdf, const RedactionMap& map, double dpi, DocumentMetadata metadata) {
    if (!(dpi > 0) || !std::isfinite(dpi)) dpi = 150;
    EditDocument source = EditDocument::load(pdf);
    const int count = source.page_count();
    for (const auto& [index, _] : map)
        if (index < 0 || index >= count) throw UserError("Invalid page index: " + std::to_string(index));
    // A second handle for rendering and reading text runs; the first one is copied from.
    const pdf::PdfDocument viewer(std::make_shared<const Bytes>(pdf));

    EditDocument out = EditDocument::create(source);
    {
        pdf::DocumentResources res(out.ctx(), out.doc());
        for (int i = 0; i < count; ++i) {
            auto it = map.find(i);
            if (it == map.end()) {
                out.copy_page_from(source, i);
                if (metadata == DocumentMetadata::Remove) drop_page_metadata(out, out.page_count() - 1);
                continue;
            }
            FlatPage flat = flatten_page(viewer, i, it->second, dpi);
            const pdf::ImageObject picture = res.image(flat.jpeg);
            out.insert_blank_page(flat.media_width, flat.media_height);
            if (flat.media_width != flat.width || flat.media_height != flat.height)
                set_crop_box(out, out.page_count() - 1, flat);
            pdf::PageWriter page(res, out.page_object(out.page_count() - 1));
            std::string ops = "q " + pdf_num(flat.width) + " 0 0 " + pdf_num(flat.height) + ' ' + pdf_num(flat.crop_x) +
                              ' ' + pdf_num(flat.crop_y) + " cm /" + page.image_name(picture.ref) + " Do Q\n";
            if (!flat.text.empty()) ops += text_layer(res, page, flat.text);
            page.ops() = std::move(ops);
            page.commit();
        }
    }
    if (metadata == DocumentMetadata::Keep) carry_metadata(source, out);
    EditDocument::SaveOptions save;
    save.update_info = metadata == DocumentMetadata::Keep;
    return out.save(save);
}

std::vector<RedactionRect> user_space_rects(const Bytes& pdf, const std::vector<DrawnRect>& drawn) {
    std::vector<RedactionRect> out;
    if (drawn.empty()) return out;
    const pdf::PdfDocument doc(std::make_shared<const Bytes>(pdf));
    fz_context* ctx = doc.context();
    for (const DrawnRect& s : drawn) {
        if (s.pageIndex < 0 || s.pageIndex >= doc.page_count())
            throw UserError("Invalid page index: " + std::to_string(s.pageIndex));
        pdf::PdfPage page(doc, s.pageIndex);
        fz_rect bounds{};
        fz_matrix ctm = fz_identity;
        mupdf(ctx, [&](fz_context* c) {
            bounds = fz_bound_page(c, page.handle());
            if (pdf_page* pp = pdf_page_from_fz_page(c, page.handle())) {
                fz_rect mediabox;
                pdf_page_transform(c, pp, &mediabox, &ctm);
            }
        });
        // The rendered page starts at the bounds' corner; the page transform maps user space there.
        const fz_rect drawn = normalised({bounds.x0 + s.x, bounds.y0 + s.y, s.width, s.height});
        const fz_rect user = fz_transform_rect(drawn, fz_invert_matrix(ctm));
        out.push_back({s.pageIndex, {user.x0, user.y0, user.x1 - user.x0, user.y1 - user.y0}});
    }
    return out;
}

Bytes addRedactions(const Bytes& pdf, const std::vector<RedactionRect>& rects, DocumentMetadata metadata) {
    RedactionMap map;
    for (const RedactionRect& r : rects) map[r.pageIndex].rects.push_back(r.rect);
    return flattenRedactedPages(pdf, map, 150, metadata);
}

Bytes batchPiiRedact(const Bytes& pdf, const std::vector<PiiRedactionItem>& items, RedactionStyle style,
                     DocumentMetadata metadata) {
    RedactionMap map;
    for (const PiiRedactionItem& item : items) {
        if (item.rects.empty()) continue;
        PageRedactions& page = map[item.pageIndex];
        for (const PdfRect& r : item.rects) {
            if (style == RedactionStyle::BlackBox)
                page.rects.push_back(r);
            else
                page.labels.push_back({r, item.label.empty() ? "[" + item.piiType + "]" : item.label});
        }
    }
    return flattenRedactedPages(pdf, map, 150, metadata);
}

}  // namespace kelvra::editing
