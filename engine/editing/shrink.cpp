// Shrinking documents: the lossless rewrite, lighter images, pages rebuilt as JPEGs.
#include "editing/shrink.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "pdf/jpeg_encode.h"
#include "pdf/mupdf_handles.h"
#include "pdf/page_writer.h"
#include "pdf/pdf_document.h"

namespace kelvra::editing {

using pdf::pdf_num;

RasterPreset raster_preset(const std::string& key) {
    if (key == "high") return {key, 200, 90};
    if (key == "medium") return {key, 150, 75};
    if (key == "low") return {key, 100, 60};
    throw UserError("Unknown quality preset: " + key);
}

double SizeChange::reduction() const {
    if (before == 0) return 0;
    return (static_cast<double>(before) - static_cast<double>(after)) / static_cast<double>(before);
}

namespace {

// Smaller images stay as they are: a JPEG's headers outweigh what it could save.
constexpr int kSmallestImagePixels = 64 * 64;

// An image stream that may be stored anew.
struct ImageCandidate {
    int num = 0;
    int width = 0, height = 0;
    std::int64_t stored = 0;  // its stream's length as stored
    bool lossy = false;       // already DCT or JPX
};

// What an image stream is, read without decoding it. Images with masks (stencil, colour key,
// soft), masks themselves, 1-bit and fax/JBIG2 images are not candidates.
struct ImageFacts {
    bool image = false, candidate = false;
    int mask_num = 0;  // its /SMask or /Mask stream, to be left alone
    ImageCandidate item;
};

bool lossy_or_bilevel_filter(fz_context* ctx, pdf_obj* filter, bool* lossy) {
    const int n = pdf_is_array(ctx, filter) ? pdf_array_len(ctx, filter) : 1;
    for (int i = 0; i < n; ++i) {
        pdf_obj* f = pdf_is_array(ctx, filter) ? pdf_array_get(ctx, filter, i) : filter;
        if (pdf_name_eq(ctx, f, PDF_NAME(DCTDecode)) || pdf_name_eq(ctx, f, PDF_NAME(JPXDecode))) *lossy = true;
        if (pdf_name_eq(ctx, f, PDF_NAME(CCITTFaxDecode)) || pdf_name_eq(ctx, f, PDF_NAME(JBIG2Decode))) return true;
    }
    return false;
}

ImageFacts inspect(fz_context* ctx, pdf_document* doc, int num) noexcept {
    ImageFacts facts;
    pdf_obj* ref = nullptr;
    fz_var(ref);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        if (pdf_is_stream(ctx, ref) && pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            facts.image = true;
            pdf_obj* smask = pdf_dict_get(ctx, ref, PDF_NAME(SMask));
            pdf_obj* mask = pdf_dict_get(ctx, ref, PDF_NAME(Mask));
            facts.mask_num = pdf_to_num(ctx, smask ? smask : mask);
            ImageCandidate& item = facts.item;
            item.num = num;
            item.width = pdf_dict_get_int(ctx, ref, PDF_NAME(Width));
            item.height = pdf_dict_get_int(ctx, ref, PDF_NAME(Height));
            item.stored = pdf_dict_get_int(ctx, ref, PDF_NAME(Length));
            const bool bilevel = lossy_or_bilevel_filter(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Filter)), &item.lossy);
            facts.candidate = !smask && !mask && !bilevel && !pdf_dict_get_bool(ctx, ref, PDF_NAME(ImageMask)) &&
                              pdf_dict_get_int(ctx, ref, PDF_NAME(BitsPerComponent)) != 1 &&
                              static_cast<std::int64_t>(item.width) * item.height >= kSmallestImagePixels;
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { facts = ImageFacts{}; }  // an object that cannot be read is left alone
    return facts;
}

std::vector<ImageCandidate> image_candidates(EditDocument& doc) {
    int count = 0;
    pdf_document* d = doc.doc();
    mupdf(doc.ctx(), [&count, d](fz_context* c) noexcept { count = pdf_xref_len(c, d); });
    std::vector<ImageFacts> images;
    std::unordered_set<int> masks;
    for (int num = 1; num < count; ++num) {
        ImageFacts facts = inspect(doc.ctx(), d, num);
        if (!facts.image) continue;
        if (facts.mask_num > 0) masks.insert(facts.mask_num);
        images.push_back(facts);
    }
    std::vector<ImageCandidate> out;
    for (const ImageFacts& f : images)
        if (f.candidate && !masks.count(f.item.num)) out.push_back(f.item);
    return out;
}

// The longer and the shorter side (points) of the document's largest page.
struct PageSides {
    double longer = 0, shorter = 0;
};

PageSides largest_page(EditDocument& doc) {
    PageSides sides;
    for (int i = 0; i < doc.page_count(); ++i) {
        pdf_obj* page = doc.page_object(i);
        fz_rect box = fz_empty_rect;
        mupdf(doc.ctx(), [&box, page](fz_context* c) noexcept {
            box = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
        });
        const double w = std::abs(box.x1 - box.x0), h = std::abs(box.y1 - box.y0);
        sides.longer = std::max(sides.longer, std::max(w, h));
        sides.shorter = std::max(sides.shorter, std::min(w, h));
    }
    return sides;
}

// Where each image is drawn: a device that keeps every image it is handed with the largest size
// (points) it is shown at. The images are kept referenced, so a pointer seen here stays unique.
struct ShownImage {
    fz_image* image;
    float width, height;
};
struct UsageDevice {
    fz_device super;
    ShownImage* shown;
    int count, capacity;
};

void note_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
    auto* usage = reinterpret_cast<UsageDevice*>(dev);
    const float w = std::hypot(ctm.a, ctm.b), h = std::hypot(ctm.c, ctm.d);
    for (int i = 0; i < usage->count; ++i) {
        ShownImage& seen = usage->shown[i];
        if (seen.image != image) continue;
        seen.width = std::max(seen.width, w);
        seen.height = std::max(seen.height, h);
        return;
    }
    if (usage->count == usage->capacity) {
        const int grown = usage->capacity ? usage->capacity * 2 : 16;
        usage->shown = fz_realloc_array(ctx, usage->shown, grown, ShownImage);
        usage->capacity = grown;
    }
    usage->shown[usage->count++] = ShownImage{fz_keep_image(ctx, image), w, h};
}

void drop_usage(fz_context* ctx, UsageDevice* usage) noexcept {
    if (!usage) return;
    for (int i = 0; i < usage->count; ++i) fz_drop_image(ctx, usage->shown[i].image);
    fz_free(ctx, usage->shown);
    usage->shown = nullptr;
    usage->count = 0;
    fz_drop_device(ctx, &usage->super);
}

// Runs every page (annotations included) through a UsageDevice; the caller drops it with
// drop_usage. Pages that fail to run are skipped: their images keep the page-size rule.
void run_page(fz_context* ctx, pdf_document* doc, int index, fz_device* dev) noexcept {
    pdf_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, index);
        pdf_run_page(ctx, page, dev, fz_identity, nullptr);
    }
    fz_always(ctx) { fz_drop_page(ctx, page ? &page->super : nullptr); }
    fz_catch(ctx) {}
}

UsageDevice* image_usage(fz_context* ctx, pdf_document* doc) noexcept {
    UsageDevice* usage = nullptr;
    fz_var(usage);
    fz_try(ctx) {
        usage = fz_new_derived_device(ctx, UsageDevice);
        usage->super.fill_image = note_image;
        const int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; ++i) run_page(ctx, doc, i, &usage->super);
        fz_close_device(ctx, &usage->super);
    }
    fz_catch(ctx) {
        drop_usage(ctx, usage);
        usage = nullptr;
    }
    return usage;
}

// The largest size (points) image `num` is shown at, or {0, 0} when no page was seen drawing it.
std::pair<double, double> shown_size(fz_context* ctx, pdf_document* doc, const UsageDevice* usage, int num) noexcept {
    std::pair<double, double> size{0, 0};
    if (!usage) return size;
    pdf_obj* ref = nullptr;
    fz_image* image = nullptr;
    fz_var(ref);
    fz_var(image);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        image = pdf_load_image(ctx, doc, ref);  // the stored image the pages were drawn with
        for (int i = 0; i < usage->count; ++i)
            if (usage->shown[i].image == image) size = {usage->shown[i].width, usage->shown[i].height};
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) { size = {0, 0}; }
    return size;
}

// Image `num` drawn at w × h pixels on white, in grey when its colour space is grey, else RGB;
// null when MuPDF cannot draw it.
fz_pixmap* draw_image(fz_context* ctx, pdf_document* doc, int num, int w, int h) noexcept {
    pdf_obj* ref = nullptr;
    fz_image* image = nullptr;
    fz_device* dev = nullptr;
    fz_pixmap* pix = nullptr;
    fz_var(ref);
    fz_var(image);
    fz_var(dev);
    fz_var(pix);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        image = pdf_load_image(ctx, doc, ref);
        const bool grey = image->colorspace && fz_colorspace_is_gray(ctx, image->colorspace);
        pix = fz_new_pixmap(ctx, grey ? fz_device_gray(ctx) : fz_device_rgb(ctx), w, h, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        // The unit square's top-left corner is the image's first row.
        fz_fill_image(ctx, dev, image, fz_scale(static_cast<float>(w), static_cast<float>(h)), 1, fz_default_color_params);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
    }
    return pix;
}

// Replaces image `num`'s samples by a JPEG of w × h pixels.
void store_jpeg(EditDocument& doc, int num, const Bytes& jpeg, int w, int h, bool grey) {
    pdf_document* d = doc.doc();
    const Bytes* data = &jpeg;
    mupdf(doc.ctx(), [=](fz_context* c) noexcept {
        pdf_obj* ref = pdf_new_indirect(c, d, num, 0);
        fz_buffer* buffer = nullptr;
        fz_var(buffer);
        fz_try(c) {
            buffer = fz_new_buffer_from_copied_data(c, data->data(), data->size());
            pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(DCTDecode));
            pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
            pdf_dict_del(c, ref, PDF_NAME(Decode));
            pdf_dict_del(c, ref, PDF_NAME(SMaskInData));
            pdf_dict_put_int(c, ref, PDF_NAME(Width), w);
            pdf_dict_put_int(c, ref, PDF_NAME(Height), h);
            pdf_dict_put_int(c, ref, PDF_NAME(BitsPerComponent), 8);
            pdf_dict_put(c, ref, PDF_NAME(ColorSpace), grey ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
            pdf_update_stream(c, d, ref, buffer, 1);
        }
        fz_always(c) {
            fz_drop_buffer(c, buffer);
            pdf_drop_obj(c, ref);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
}

// The scale (at most 1) that leaves `image` with the pixels its largest use needs at `dpi`: the
// size it is shown at on the pages, or, for an image no page was seen drawing, the largest page.
double needed_scale(const ImageCandidate& image, std::pair<double, double> shown, const PageSides& page, int dpi) {
    const double longer = std::max(image.width, image.height), shorter = std::min(image.width, image.height);
    if (shown.first > 0 && shown.second > 0) {
        // Both directions keep enough pixels; the scale is uniform, so the finer need wins.
        return std::min(1.0, std::max(shown.first / 72.0 * dpi / image.width, shown.second / 72.0 * dpi / image.height));
    }
    const double longest = page.longer / 72.0 * dpi, shortest = page.shorter / 72.0 * dpi;
    if (!(longest > 0 && shortest > 0)) return 1.0;
    return std::min({1.0, longest / longer, shortest / shorter});
}

void lighten_images(EditDocument& doc, const RasterPreset& preset) {
    const PageSides page = largest_page(doc);
    fz_context* ctx = doc.ctx();
    pdf_document* d = doc.doc();
    UsageDevice* usage = image_usage(ctx, d);
    struct UsageOwner {
        fz_context* ctx;
        UsageDevice* usage;
        ~UsageOwner() { drop_usage(ctx, usage); }
    } owner{ctx, usage};
    for (const ImageCandidate& image : image_candidates(doc)) {
        const double fit = needed_scale(image, shown_size(ctx, d, usage, image.num), page, preset.dpi);
        const int w = std::max(1, static_cast<int>(std::lround(image.width * fit)));
        const int h = std::max(1, static_cast<int>(std::lround(image.height * fit)));
        const bool scaled = w < image.width || h < image.height;
        if (!scaled && image.lossy) continue;  // a JPEG again at the same size only loses detail
        pdf::MupdfPtr<fz_pixmap> pix = pdf::owned(ctx, draw_image(ctx, doc.doc(), image.num, w, h));
        if (!pix) continue;  // an image MuPDF cannot draw stays as it is
        const bool grey = fz_pixmap_components(ctx, pix.get()) == 1;
        Bytes jpeg = pdf::encode_jpeg(fz_pixmap_samples(ctx, pix.get()), w, h, fz_pixmap_stride(ctx, pix.get()),
                                      preset.jpeg_quality, grey ? 1 : 3);
        if (static_cast<std::int64_t>(jpeg.size()) >= image.stored) continue;
        store_jpeg(doc, image.num, jpeg, w, h, grey);
    }
}

}  // namespace

Bytes shrink_pdf(const Bytes& pdf, const ShrinkOptions& options) {
    EditDocument doc = EditDocument::load(pdf);
    if (options.images) lighten_images(doc, *options.images);
    EditDocument::SaveOptions save;
    save.object_streams = true;
    save.shrink = true;
    save.blank_page_if_empty = false;
    save.update_info = false;
    return doc.save(save);
}

Bytes reduce_size(const Bytes& pdf, const RasterPreset& preset, const PageProgress& progress) {
    const pdf::PdfDocument source(std::make_shared<const Bytes>(pdf));
    const int count = source.page_count();
    const std::vector<pdf::PageInfo> infos = source.page_infos();
    EditDocument out = EditDocument::create();
    {
        pdf::DocumentResources res(out.ctx(), out.doc());
        for (int i = 0; i < count; ++i) {
            // As displayed: a page turned by its /Rotate comes out upright with its sides swapped.
            const pdf::PageInfo& info = infos[static_cast<std::size_t>(i)];
            Bytes jpeg;
            try {
                jpeg = source.render(i, preset.dpi / 72.0, pdf::ImageFormat::Jpeg, preset.jpeg_quality);
            } catch (const UserError&) {
                throw;
            } catch (const std::exception&) {
                throw UserError("Failed to encode page " + std::to_string(i + 1) + " as JPEG");
            }
            const pdf::ImageObject picture = res.image(jpeg);
            out.insert_blank_page(info.width, info.height);
            pdf::PageWriter page(res, out.page_object(out.page_count() - 1));
            page.ops() = "q " + pdf_num(info.width) + " 0 0 " + pdf_num(info.height) + " 0 0 cm /" +
                         page.image_name(picture.ref) + " Do Q\n";
            page.commit();
            if (progress) progress(i + 1, count);
        }
    }
    EditDocument::SaveOptions save;
    save.shrink = true;
    return out.save(save);
}

}  // namespace kelvra::editing
