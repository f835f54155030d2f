/*
 * Opens a PDF held in memory, measures its pages and renders whole pages or regions to PNG or JPEG
 * bytes. Opening fills a list of page objects, which answers the page count and sizes without
 * loading a page; both render calls meet in render_impl, which checks its arguments, has draw do
 * the MuPDF work and then encodes the pixels. MuPDF reports errors by longjmp, so they are noted
 * in a flag inside its frames and become C++ exceptions outside them. Each document has a private
 * context, and the pool lends one document to one lease at a time.
 */
#include "pdf/pdf_document.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "core/user_error.h"
#include "pdf/jpeg_encode.h"
#include "pdf/mupdf_context.h"
#include "pdf/open_pdf.h"

namespace kelvra::pdf {

namespace {

// Brings an angle to 0, 90, 180 or 270, rounding down between them: -90 becomes 270, 450 becomes
// 90 and 135 becomes 90.
int normalise_rotation(int r) {
    r %= 360;
    if (r < 0) r += 360;
    return (r / 90) * 90;
}
}  // namespace

// The members are set only after opening succeeds. A constructor that throws never reaches the
// destructor, so the catch block has to drop the context itself.
PdfDocument::PdfDocument(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {
    if (!bytes_) throw_open_failure(OpenFailure::Empty);
    fz_context* ctx = new_private_context();
    PageObjects pages;
    int count = 0;
    pdf_document* doc = nullptr;
    try {
        doc = open_pdf(ctx, *bytes_, KeepBytes::Borrow, &count, &pages);  // bytes_ outlives it
    } catch (...) {
        fz_drop_context(ctx);
        throw;
    }
    ctx_ = ctx;
    doc_ = &doc->super;
    pages_ = pages;
}

// The context goes last, because dropping the page objects and the document still needs it. The
// borrowed bytes are a member and so are released after this body.
PdfDocument::~PdfDocument() {
    drop_page_objects(ctx_, &pages_);
    fz_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
}

int PdfDocument::page_count() const { return pages_.count; }

namespace {

// From the page object alone (media box, user unit, /Rotate): loading the page would also parse
// its annotations, and the view asks for every page's size when a document opens.
PageInfo read_page_info(fz_context* ctx, pdf_obj* obj) {
    fz_rect mediabox;
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, obj, &mediabox, &ctm);
    // The matrix includes the page's rotation, so the size is the one shown: a 612 by 792 page
    // with /Rotate 90 gives 792 by 612.
    fz_rect r = fz_transform_rect(mediabox, ctm);
    PageInfo info;
    info.width = r.x1 - r.x0;
    info.height = r.y1 - r.y0;
    info.rotation = normalise_rotation(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Rotate))));
    return info;
}

}  // namespace

PageInfo PdfDocument::page_info(int index) const {
    if (index < 0 || index >= pages_.count) throw UserError("Page out of range");
    fz_context* ctx = ctx_;
    pdf_obj* page = pages_.items[index];
    PageInfo info;
    bool failed = false;
    fz_try(ctx) { info = read_page_info(ctx, page); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw UserError(kInvalidPdfMessage);
    return info;
}

// The vector gets its full size before fz_try, so nothing inside the frame allocates C++ memory or
// needs a destructor that a longjmp would skip. One unreadable page fails the whole call.
std::vector<PageInfo> PdfDocument::page_infos() const {
    fz_context* ctx = ctx_;
    std::vector<PageInfo> infos(static_cast<std::size_t>(pages_.count));
    PageInfo* out = infos.data();
    const PageObjects& pages = pages_;
    bool failed = false;
    fz_try(ctx) {
        for (int i = 0; i < pages.count; ++i) out[i] = read_page_info(ctx, pages.items[i]);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw UserError(kInvalidPdfMessage);
    return infos;
}

// Pixels grow with the square of the scale; the rounding of the image's edges is counted too.
double capped_scale(double w, double h, double scale, std::int64_t max_pixels) {
    // The extra pixel per side covers a box that starts between pixels: 0.5 to 10.5 is 10 wide but
    // touches 11.
    auto pixels = [&](double s) { return (std::ceil(w * s) + 1) * (std::ceil(h * s) + 1); };
    if (!(w > 0 && h > 0) || pixels(scale) <= static_cast<double>(max_pixels)) return scale;
    // With a positive size and scale the estimate is at least 2 × 2 = 4, so no such scale could
    // meet a smaller cap.
    const double cap = static_cast<double>(std::max<std::int64_t>(max_pixels, 4));
    double s = scale;
    // For 612 × 792 at scale 4 with a cap of 1,000,000, the estimate falls from 7,760,881 to
    // 1,002,320 and then 999,423. Rounding up can leave the first step just over, hence the loop;
    // the 0.999 limit keeps each step shrinking.
    for (double p = pixels(s); p > cap; p = pixels(s)) s *= std::min(0.999, std::sqrt(cap / p));
    return s;
}

Bytes PdfDocument::render(int index, double scale, ImageFormat format, int jpeg_quality, std::int64_t max_pixels) const {
    return render_impl(index, nullptr, scale, format, jpeg_quality, max_pixels);
}

Bytes PdfDocument::render_region(int index, const PageRegion& region, double scale, ImageFormat format,
                                 int jpeg_quality, std::int64_t max_pixels) const {
    return render_impl(index, &region, scale, format, jpeg_quality, max_pixels);
}

namespace {

struct RenderJob {
    int index;
    const PageRegion* region;
    double scale;
    std::int64_t max_pixels;
    bool png;
};

// On success the caller owns the pixmap, and the PNG buffer if one was asked for; on failure both
// are null.
struct Drawn {
    fz_pixmap* pix = nullptr;
    fz_buffer* png = nullptr;
    bool failed = false;
    bool outside = false;
};

// The MuPDF part of a render, in its own frame: only C calls and trivial locals between fz_try
// and a possible longjmp.
Drawn draw(fz_context* ctx, fz_document* doc, const RenderJob& job) noexcept {
    Drawn d;
    fz_page* page = nullptr;
    fz_device* dev = nullptr;
    // Without fz_var, values assigned inside fz_try could be lost after a longjmp, and the cleanup
    // would miss them.
    fz_var(page);
    fz_var(dev);
    fz_var(d);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, job.index);
        fz_rect area = fz_bound_page(ctx, page);
        if (job.region) {
            const PageRegion& r = *job.region;
            fz_rect wanted = fz_make_rect(static_cast<float>(area.x0 + r.x), static_cast<float>(area.y0 + r.y),
                                          static_cast<float>(area.x0 + r.x + r.width),
                                          static_cast<float>(area.y0 + r.y + r.height));
            // A region partly off the page is clipped, not refused: on a 612-wide page, x 600 with
            // width 50 leaves 12 units.
            area = fz_intersect_rect(area, wanted);
            if (fz_is_empty_rect(area)) {
                d.outside = true;
                fz_throw(ctx, FZ_ERROR_GENERIC, "region outside the page");
            }
        }
        // The cap applies to the clipped area, so a small region may keep a scale that the whole
        // page could not.
        const double s = capped_scale(area.x1 - area.x0, area.y1 - area.y0, job.scale, job.max_pixels);
        fz_matrix m = fz_scale(static_cast<float>(s), static_cast<float>(s));
        // The pixmap keeps the region's position in scaled page coordinates, so the page runs with
        // the same matrix and needs no shift.
        fz_irect box = fz_round_rect(fz_transform_rect(area, m));
        d.pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, d.pix, 0xff);
        dev = fz_new_draw_device(ctx, fz_identity, d.pix);
        fz_run_page(ctx, page, dev, m, nullptr);
        fz_close_device(ctx, dev);
        if (job.png) d.png = fz_new_buffer_from_pixmap_as_png(ctx, d.pix, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, d.png);
        fz_drop_pixmap(ctx, d.pix);
        d.png = nullptr;
        d.pix = nullptr;
        d.failed = true;
    }
    return d;
}

}  // namespace

Bytes PdfDocument::render_impl(int index, const PageRegion* region, double scale, ImageFormat format,
                               int jpeg_quality, std::int64_t max_pixels) const {
    if (index < 0 || index >= pages_.count) throw UserError("Page out of range");
    if (region && !(std::isfinite(region->x) && std::isfinite(region->y) && std::isfinite(region->width) &&
                    std::isfinite(region->height) && region->width > 0 && region->height > 0))
        throw UserError("The region lies outside the page");
    const bool png = format == ImageFormat::Png;
    fz_context* ctx = ctx_;
    // A zero, negative or non-finite scale falls back to 1.
    Drawn d = draw(ctx, doc_, {index, region, scale > 0 && std::isfinite(scale) ? scale : 1.0, max_pixels, png});
    if (d.failed) {
        if (d.outside) throw UserError("The region lies outside the page");
        throw UserError("Failed to render page " + std::to_string(index + 1));
    }
    Bytes out;
    try {
        // A page whose box is empty draws no pixel; no image format holds that.
        if (fz_pixmap_width(ctx, d.pix) <= 0 || fz_pixmap_height(ctx, d.pix) <= 0)
            throw UserError("Failed to render page " + std::to_string(index + 1));
        if (png) {
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, d.png, &data);
            out.assign(data, data + len);
        } else {
            // MuPDF here has no JPEG writer; libjpeg encodes the pixmap's RGB rows.
            out = encode_jpeg(fz_pixmap_samples(ctx, d.pix), fz_pixmap_width(ctx, d.pix), fz_pixmap_height(ctx, d.pix),
                              fz_pixmap_stride(ctx, d.pix), jpeg_quality);
        }
    } catch (...) {
        fz_drop_buffer(ctx, d.png);
        fz_drop_pixmap(ctx, d.pix);
        throw;
    }
    fz_drop_buffer(ctx, d.png);
    fz_drop_pixmap(ctx, d.pix);
    return out;
}

struct DocumentPool::Idle {
    std::mutex mutex;
    std::vector<std::unique_ptr<PdfDocument>> docs;
};

DocumentPool::DocumentPool(std::shared_ptr<const Bytes> bytes)
    : bytes_(std::move(bytes)), idle_(std::make_shared<Idle>()) {
    // Opening once up front reports a broken file to the caller that loads it.
    release(std::make_unique<PdfDocument>(bytes_));
}

// Opening a new document happens outside the lock, so other threads can take or return theirs
// meanwhile. The lease keeps a pointer to this pool, which must outlive it.
DocumentPool::Lease DocumentPool::acquire() {
    {
        std::lock_guard lock(idle_->mutex);
        if (!idle_->docs.empty()) {
            auto doc = std::move(idle_->docs.back());
            idle_->docs.pop_back();
            return Lease(*this, std::move(doc));
        }
    }
    return Lease(*this, std::make_unique<PdfDocument>(bytes_));
}

void DocumentPool::release(std::unique_ptr<PdfDocument> doc) {
    std::lock_guard lock(idle_->mutex);
    idle_->docs.push_back(std::move(doc));
}

DocumentPool::Lease::~Lease() {
    if (doc_) pool_->release(std::move(doc_));
}

}  // namespace kelvra::pdf
