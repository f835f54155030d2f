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

namespace kelvra::pdf {

namespace {
constexpr const char* kInvalidPdf = "Invalid PDF structure";
constexpr const char* kEmptyPdf = "The PDF file is empty";
constexpr const char* kPasswordPdf = "This PDF is password-protected";

int normalise_rotation(int r) {
    r %= 360;
    if (r < 0) r += 360;
    return (r / 90) * 90;
}
}  // namespace

PdfDocument::PdfDocument(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {
    if (!bytes_ || bytes_->empty()) throw UserError(kEmptyPdf);
    fz_context* ctx = thread_context();
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    bool failed = false;
    bool needs_password = false;
    int count = 0;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, bytes_->data(), bytes_->size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        if (fz_needs_password(ctx, doc)) {
            needs_password = true;
        } else {
            count = fz_count_pages(ctx, doc);
        }
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { failed = true; }
    if (failed || needs_password || count <= 0) {
        if (doc) fz_drop_document(ctx, doc);
        throw UserError(needs_password ? kPasswordPdf : kInvalidPdf);
    }
    doc_ = doc;
    page_count_ = count;
}

PdfDocument::~PdfDocument() {
    if (doc_) fz_drop_document(thread_context(), doc_);
}

int PdfDocument::page_count() const { return page_count_; }

PageInfo PdfDocument::page_info(int index) const {
    if (index < 0 || index >= page_count_) throw UserError("Page out of range");
    fz_context* ctx = thread_context();
    fz_page* page = nullptr;
    PageInfo info;
    bool failed = false;
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc_, index);
        fz_rect r = fz_bound_page(ctx, page);
        info.width = r.x1 - r.x0;
        info.height = r.y1 - r.y0;
        if (pdf_page* pp = pdf_page_from_fz_page(ctx, page)) {
            pdf_obj* rot = pdf_dict_get_inheritable(ctx, pp->obj, PDF_NAME(Rotate));
            info.rotation = normalise_rotation(pdf_to_int(ctx, rot));
        }
    }
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw UserError(kInvalidPdf);
    return info;
}

Bytes PdfDocument::render(int index, double scale, ImageFormat format, int jpeg_quality,
                          int max_side) const {
    if (index < 0 || index >= page_count_) throw UserError("Page out of range");
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    fz_context* ctx = thread_context();
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_buffer* buf = nullptr;
    Bytes out;
    bool failed = false;
    fz_var(page);
    fz_var(pix);
    fz_var(buf);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc_, index);
        fz_rect r = fz_bound_page(ctx, page);
        double longest = std::max(r.x1 - r.x0, r.y1 - r.y0);
        if (longest > 0 && longest * scale > max_side) scale = max_side / longest;
        fz_matrix m = fz_scale(static_cast<float>(scale), static_cast<float>(scale));
        pix = fz_new_pixmap_from_page(ctx, page, m, fz_device_rgb(ctx), 0);
        if (format == ImageFormat::Png) {
            buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, buf, &data);
            out.assign(data, data + len);
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        if (format == ImageFormat::Png) fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        if (format == ImageFormat::Jpeg) fz_drop_pixmap(ctx, pix);
        failed = true;
    }
    if (failed) throw UserError("Failed to render page " + std::to_string(index + 1));
    if (format == ImageFormat::Jpeg) {
        // MuPDF here has no JPEG writer; libjpeg encodes the pixmap's RGB rows.
        try {
            out = encode_jpeg(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix),
                              fz_pixmap_stride(ctx, pix), jpeg_quality);
        } catch (...) {
            fz_drop_pixmap(ctx, pix);
            throw;
        }
        fz_drop_pixmap(ctx, pix);
    }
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
