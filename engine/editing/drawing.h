#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kelvra::editing {

using core::Bytes;

// Drawing on pages: each call loads the document, draws, and returns the saved result. Standard
// fonts are referenced by name and take WinAnsi text; a character outside it fails the call with
// the message "WinAnsi cannot encode …". A page index outside the document fails with
// "Invalid page index: {i}" unless said otherwise.
//
// Coordinates are points. "Top-based" positions (y measured down from the top edge) and the
// watermark's placement are relative to the page's media box; "PDF-based" positions are the
// page's own user space (origin lower left, as stored in the file).

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..1
};

struct WatermarkOptions {
    std::string text;
    double fontSize = 50;
    Rgb color{0.5, 0.5, 0.5};
    double opacity = 0.3;
    double rotation = 0;             // degrees, counter-clockwise
    std::string position = "center";  // "center", "diagonal", "header", "footer"; others act as "center"
    std::vector<int> pageIndices;     // 0-based; empty: every page; indices outside the document are skipped
};
Bytes addWatermark(const Bytes& pdf, const WatermarkOptions& options);

enum class ImageKind { Png, Jpeg };
// PNG or JPEG by the file's signature; nothing for anything else.
std::optional<ImageKind> image_kind(const Bytes& image);
// Images are placed on the page as it is shown: x, y (the picture's top-left corner) and the size
// are points on the crop box with the page's /Rotate applied, y measured down from its top edge,
// and the picture stands upright there. On an unrotated page whose crop box is its media box this
// is the top-based position above.
struct ImagePlacement {
    int pageIndex = 0;
    double x = 0, y = 0;  // top-left corner on the shown page
    // A missing side is the image's pixel size in that direction (no aspect preservation).
    std::optional<double> width, height;
    std::optional<double> opacity;
};
// Throws UserError when the bytes are not an image of that kind.
Bytes addImage(const Bytes& pdf, const Bytes& image, ImageKind kind, const ImagePlacement& placement);
// A PNG placed as addImage does, without opacity.
Bytes addSignature(const Bytes& pdf, const Bytes& png, int pageIndex, double x, double y,
                   std::optional<double> width = {}, std::optional<double> height = {});

struct StickyNote {
    int pageIndex = 0;
    double x = 0, y = 0, width = 120, height = 80;  // top-based
    std::string color = "yellow";                   // "yellow", "pink", "blue", "green"
    std::string text;
};
struct PathPoint {
    double x = 0, y = 0;  // top-based
};
struct FreehandPath {
    int pageIndex = 0;
    std::vector<PathPoint> points;
    std::string color;  // hex "#rrggbb" or "rrggbb"; anything else is black
    double thickness = 1;
};
// Notes as filled rectangles with wrapped 8-point text, then paths as round-capped lines. Notes
// and paths on pages outside the document, and paths of fewer than 2 points, are skipped.
Bytes addAnnotationsBatch(const Bytes& pdf, const std::vector<StickyNote>& notes,
                          const std::vector<FreehandPath>& paths);
Bytes addStickyNote(const Bytes& pdf, const StickyNote& note);
// With fewer than 2 points the document is saved unchanged.
Bytes addFreehandPath(const Bytes& pdf, const FreehandPath& path);

// The lines a note of `width` shows `text` in: words go on a line while it stays within
// floor((width − 8) / 4) characters; a longer word stands alone.
std::vector<std::string> wrap_note_text(const std::string& text, double width);

struct TextRegionEdit {
    int pageIndex = 0;
    double x = 0, y = 0, width = 0, height = 0;  // PDF-based
    std::string newText;                         // lines split at line feeds
    double fontSize = 12;
    std::string fontFamily;  // "Times-Roman", "Courier"; anything else Helvetica
    Bytes customFontBytes;   // a TrueType/OpenType program used instead of fontFamily
};
// Covers each region with white and writes the new text over it (the old text stays underneath).
// Edits on pages outside the document are skipped.
Bytes replaceTextRegionsBatch(const Bytes& pdf, const std::vector<TextRegionEdit>& edits);
// One edit; draws no text at all when the first baseline already lies below the region.
Bytes replaceTextRegion(const Bytes& pdf, const TextRegionEdit& edit);

struct TextAnnotationOptions {
    int pageIndex = 0;
    std::string text;
    double x = 0, y = 0;  // top-based; the baseline is at page height − y
    double fontSize = 12;
    std::string fontFamily = "Helvetica";  // "Helvetica", "TimesRoman" or "Courier"
    Rgb color{0, 0, 0};
};
Bytes addTextAnnotation(const Bytes& pdf, const TextAnnotationOptions& options);

}  // namespace kelvra::editing
