// editor.addImage and editor.addSignature: a picture (an uploaded blob) stamped on one page, placed
// on the page as it is shown.
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "editing/drawing.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// A side of the box: absent (the picture's pixel size), or a positive number of points.
std::optional<double> side_arg(const json& a, const char* key) {
    const json& v = arg(a, key);
    if (v.is_null()) return std::nullopt;
    const double side = number_arg(a, key, 0.0);
    if (!(side > 0) || !std::isfinite(side)) invalid_argument(key);
    return side;
}

// `kind` ("png"; anything else is JPEG) when given, else what the bytes are.
editing::ImageKind kind_arg(const json& a, const core::Bytes& image) {
    if (auto kind = optional_text_arg(a, "kind")) return *kind == "png" ? editing::ImageKind::Png : editing::ImageKind::Jpeg;
    if (auto found = editing::image_kind(image)) return *found;
    throw UserError("Please upload a PNG or JPG image");
}

editing::ImagePlacement placement_arg(const json& a) {
    editing::ImagePlacement at;
    at.pageIndex = page_index_arg(a);
    at.x = number_arg(a, "x");
    at.y = number_arg(a, "y");
    at.width = side_arg(a, "width");
    at.height = side_arg(a, "height");
    return at;
}

}  // namespace

void register_editing_image_commands(Engine& e) {
    auto& c = e.commands();
    // {blob, image: blob id, kind?, pageIndex, x, y, width?, height?, opacity?, name?}; the box
    // in points on the page as shown, from its top-left corner.
    c.add("editor.addImage", [&e](const json& a) {
        auto input = editor_input(e, a);
        auto image = editor_input(e, a, "image");
        editing::ImagePlacement at = placement_arg(a);
        if (!arg(a, "opacity").is_null()) at.opacity = number_arg(a, "opacity", 1.0);
        return editor_document_result(e, editing::addImage(*input, *image, kind_arg(a, *image), at), editor_name(a));
    });
    // {blob, image: a PNG's blob id, pageIndex, x, y, width?, height?, name?}.
    c.add("editor.addSignature", [&e](const json& a) {
        auto input = editor_input(e, a);
        auto image = editor_input(e, a, "image");
        const editing::ImagePlacement at = placement_arg(a);
        return editor_document_result(
            e, editing::addSignature(*input, *image, at.pageIndex, at.x, at.y, at.width, at.height), editor_name(a));
    });
}

}  // namespace kelvra::host_bridge
