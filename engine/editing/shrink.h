#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/bytes.h"

// Making documents smaller: a rewrite that keeps every page as it is (optionally with lighter
// images), and a rebuild of every page as one JPEG.
namespace kelvra::editing {

using core::Bytes;

// A resolution and JPEG quality chosen by name: "high", "medium" or "low".
struct RasterPreset {
    std::string key;
    int dpi = 150;
    int jpeg_quality = 75;  // 1..100
};
// UserError "Unknown quality preset: {key}" for any other name.
RasterPreset raster_preset(const std::string& key);

struct ShrinkOptions {
    // When set, images are made lighter: one stored with more pixels than the document's largest
    // page shows at `dpi` is scaled down to that, and a scaled or not yet lossy image is stored as
    // a JPEG at `jpeg_quality` when that is smaller. Images with masks, 1-bit images and tiny ones
    // are kept. Absent: nothing lossy happens.
    std::optional<RasterPreset> images;
};

// The document rewritten without changing what its pages show (apart from `images`): streams
// Flate-compressed at the highest level (unfiltered ones included), identical objects merged,
// unreferenced objects dropped, objects packed into object streams, the document information left
// as it was and the encryption of an encrypted input kept. The result may be larger than the input
// (see SizeChange).
Bytes shrink_pdf(const Bytes& pdf, const ShrinkOptions& options = {});

// Called after each page of reduce_size: (pages done, page count).
using PageProgress = std::function<void(int done, int total)>;

// A new document of images only: every page rendered as shown (its rotation and crop box applied,
// annotations drawn) at the preset's resolution on white, stored as one JPEG at the preset's
// quality that fills a page of the shown size in points. No text, no annotations.
Bytes reduce_size(const Bytes& pdf, const RasterPreset& preset, const PageProgress& progress = {});

// The sizes of an input and of what was made from it. A result that is not smaller is not
// offered: the caller tells the user the source was already compact.
struct SizeChange {
    std::size_t before = 0, after = 0;
    bool smaller() const { return after < before; }
    // (before − after) / before; negative when the file grew.
    double reduction() const;
};

}  // namespace kelvra::editing
