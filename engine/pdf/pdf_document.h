#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "pdf/page_tree.h"

struct fz_context;
struct fz_document;

namespace kelvra::pdf {

using core::Bytes;

struct PageInfo {
    double width = 0;   // points, as displayed (the page's own rotation applied)
    double height = 0;
    int rotation = 0;   // the page's own /Rotate, normalised to 0, 90, 180 or 270
};

enum class ImageFormat { Png, Jpeg };

// The most pixels one render may have (about 120 MB of RGB): a Letter page at 9 × 72 dpi, the
// viewer's largest zoom on a 3× screen. A larger request is drawn at the scale that fits.
inline constexpr std::int64_t kMaxRenderPixels = 40'000'000;

// `scale`, or less when an image of `width` x `height` points would have more than `max_pixels`
// pixels: the scale every raster of a page is drawn at.
double capped_scale(double width, double height, double scale, std::int64_t max_pixels = kMaxRenderPixels);

// A part of a page in points of the page as displayed (its own rotation applied), origin at the
// top-left corner, y downwards: the geometry of a page rendered at scale 1.
struct PageRegion {
    double x = 0, y = 0, width = 0, height = 0;
};

// One open document over shared bytes, with a MuPDF context of its own (nothing shared with other
// handles, so handles on different threads never contend). Not thread-safe: use one instance on
// one thread at a time (DocumentPool hands them out); it may move between threads.
class PdfDocument {
public:
    // Opens through open_pdf (pdf/open_pdf.h): UserError with its message when the bytes are not a
    // readable PDF, the document needs a password or it holds no page. The pages are those its
    // page tree really holds (settle_page_tree), whatever its /Count claims.
    explicit PdfDocument(std::shared_ptr<const Bytes> bytes);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int page_count() const;
    PageInfo page_info(int index) const;  // 0-based
    // Every page's info, reading the page tree once (page_info in a loop walks it per page).
    std::vector<PageInfo> page_infos() const;
    // Renders page `index` at `scale` × 72 dpi, at a lower scale when the image would have more
    // than `max_pixels` pixels.
    Bytes render(int index, double scale, ImageFormat format = ImageFormat::Png,
                 int jpeg_quality = 92, std::int64_t max_pixels = kMaxRenderPixels) const;
    // Renders only `region` of page `index` (clipped to the page; UserError when nothing of it
    // lies on the page); the cap applies to the region's pixels.
    Bytes render_region(int index, const PageRegion& region, double scale, ImageFormat format = ImageFormat::Png,
                        int jpeg_quality = 92, std::int64_t max_pixels = kMaxRenderPixels) const;

    // The MuPDF document and the context it belongs to, for the page-level readers of this
    // folder (same thread rules). Never use the document with another context.
    fz_document* handle() const { return doc_; }
    fz_context* context() const { return ctx_; }

private:
    Bytes render_impl(int index, const PageRegion* region, double scale, ImageFormat format, int jpeg_quality,
                      std::int64_t max_pixels) const;

    std::shared_ptr<const Bytes> bytes_;
    fz_context* ctx_ = nullptr;
    fz_document* doc_ = nullptr;
    PageObjects pages_;  // what the page tree holds, in order
};

// Several handles on one document, so that several threads can work on it at once while no
// handle is ever used by two threads.
class DocumentPool {
public:
    explicit DocumentPool(std::shared_ptr<const Bytes> bytes);

    class Lease {
    public:
        Lease(DocumentPool& pool, std::unique_ptr<PdfDocument> doc)
            : pool_(&pool), doc_(std::move(doc)) {}
        Lease(Lease&&) = default;
        ~Lease();
        PdfDocument* operator->() const { return doc_.get(); }
        PdfDocument& operator*() const { return *doc_; }

    private:
        DocumentPool* pool_;
        std::unique_ptr<PdfDocument> doc_;
    };

    Lease acquire();
    const std::shared_ptr<const Bytes>& bytes() const { return bytes_; }

private:
    friend class Lease;
    void release(std::unique_ptr<PdfDocument> doc);
    std::shared_ptr<const Bytes> bytes_;
    struct Idle;
    std::shared_ptr<Idle> idle_;
};

}  // namespace kelvra::pdf
