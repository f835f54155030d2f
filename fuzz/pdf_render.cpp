// Page renders at small sizes: a page, a scale, PNG or JPEG, and sometimes a region of the page,
// as `/render` and the thumbnails ask. Input: page byte, scale byte, format byte, region flag and
// four region bytes, then the file.
//
// Property: a render gives a non-empty image whose longer side respects the cap, or throws
// UserError; nothing else.
#include <cstdint>
#include <memory>

#include "core/user_error.h"
#include "fuzz_input.h"
#include "pdf/pdf_document.h"

using namespace kelvra;

namespace {
constexpr int kMaxSide = 256;  // small, so an input costs milliseconds

void render(const pdf::PdfDocument& doc, fuzz::FuzzInput& in) {
    const int index = in.in_range(-1, 254) % (doc.page_count() + 1);  // sometimes one past the end
    const double scale = in.byte() / 64.0;                             // 0 (the default) … ~4
    const auto format = in.flag() ? pdf::ImageFormat::Jpeg : pdf::ImageFormat::Png;
    pdf::Bytes image;
    if (in.flag()) {
        const pdf::PageRegion region{in.fraction() * 700 - 50, in.fraction() * 900 - 50, in.fraction() * 700,
                                     in.fraction() * 900};
        image = doc.render_region(index, region, scale, format, 80, kMaxSide);
    } else {
        image = doc.render(index, scale, format, 80, kMaxSide);
    }
    fuzz::check(!image.empty(), "an empty image");
    if (format == pdf::ImageFormat::Png && image.size() >= 24) {
        // IHDR: width and height, big-endian, at bytes 16 and 20. Rounding may add a pixel.
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t{image[at]} << 24) | (std::uint32_t{image[at + 1]} << 16) |
                   (std::uint32_t{image[at + 2]} << 8) | image[at + 3];
        };
        fuzz::check(be32(16) <= kMaxSide + 1 && be32(20) <= kMaxSide + 1, "a render larger than the cap");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    std::uint8_t params[7];
    for (auto& p : params) p = in.byte();
    auto bytes = std::make_shared<const pdf::Bytes>(in.rest_bytes());
    try {
        pdf::PdfDocument doc(bytes);
        fuzz::FuzzInput args(params, sizeof params);
        render(doc, args);
    } catch (const UserError& e) {
        fuzz::check(*e.what() != '\0', "an error without a message");
    }
    return 0;
}
