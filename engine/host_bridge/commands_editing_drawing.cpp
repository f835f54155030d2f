// editor.addWatermark, editor.addRedactions, editor.batchPiiRedact: drawing on pages and
// redaction flattening (with the leak check for the values given), documents as blobs.
#include <nlohmann/json.hpp>

#include "editing/drawing.h"
#include "editing/edit_document.h"
#include "editing/redaction.h"
#include "editing/watermark_scope.h"
#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"
#include "privacy/leak_check.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// An item of the list `rects`: {x, y, width, height}.
editing::PdfRect rect_of(const json& item) {
    // The name "rects" only labels the error, and it fits because both callers read their boxes
    // from a list of that name. The values are filled in by position, so they must stay in the
    // order PdfRect takes them.
    const json& r = object_item(item, "rects");
    return {number_arg(r, "x"), number_arg(r, "y"), number_arg(r, "width"), number_arg(r, "height")};
}

// Starts from the defaults in WatermarkOptions and uses each current value as the fallback, so
// those defaults are changed in the struct and not here. The text is read without a fallback.
editing::WatermarkOptions watermark_options(const json& o) {
    editing::WatermarkOptions w;
    w.text = text_arg(o, "text");
    w.fontSize = number_arg(o, "fontSize", w.fontSize);
    // Without a color the struct's own stays. A color that is given replaces it completely, with 0
    // for missing parts: {r: 1} becomes 1, 0, 0 and takes nothing from the default.
    if (const json* c = optional_object_arg(o, "color"))
        w.color = {number_arg(*c, "r", 0), number_arg(*c, "g", 0), number_arg(*c, "b", 0)};
    w.opacity = number_arg(o, "opacity", w.opacity);
    w.rotation = number_arg(o, "rotation", w.rotation);
    w.position = text_arg(o, "position", w.position);
    w.pageIndices = int_list_arg(o, "pageIndices");
    return w;
}

}  // namespace

// Each handler turns its JSON into editing structs before it draws, and hands the finished bytes
// to editor_document_result last, so a bad box or a failed drawing ends the command before there
// is a result.
void register_editing_drawing_commands(Engine& e) {
    auto& c = e.commands();
    c.add("editor.addWatermark", [&e](const json& a) {
        auto input = editor_input(e, a);
        auto options = watermark_options(object_arg(a, "options"));
        // The tool's "Apply To" choice: {kind: "all" | "current" | "range", currentPage, from, to}.
        if (const json* s = optional_object_arg(a, "scope")) {
            // Page numbers the scope leaves out become 1.
            editing::WatermarkScope scope{text_arg(*s, "kind"), int_arg(*s, "currentPage", 1), int_arg(*s, "from", 1),
                                          int_arg(*s, "to", 1)};
            // A scope overrides any pageIndices sent in the options. The input is loaded here just
            // for its page count, which the choice of pages depends on.
            options.pageIndices = editing::watermark_page_indices(scope, editing::EditDocument::load(*input).page_count());
        }
        return editor_document_result(e, editing::addWatermark(*input, options), editor_name(a));
    });
    // Boxes in the page's user space (`rects`), or as drawn on the page as displayed (`regions`:
    // points from the rendered page's top-left corner), or both.
    c.add("editor.addRedactions", [&e](const json& a) {
        auto input = editor_input(e, a);
        std::vector<editing::RedactionRect> rects;
        for (const json& r : optional_array_arg(a, "rects")) rects.push_back({page_index_arg(object_item(r, "rects")), rect_of(r)});
        std::vector<editing::DrawnRect> shown;
        for (const json& item : optional_array_arg(a, "regions")) {
            const json& r = object_item(item, "regions");
            shown.push_back({page_index_arg(r), number_arg(r, "x"), number_arg(r, "y"), number_arg(r, "width"), number_arg(r, "height")});
        }
        // Converted regions join the boxes already in user space, so one addRedactions call covers
        // both. The conversion needs the input document because regions are measured on the page
        // as displayed.
        for (auto& r : editing::user_space_rects(*input, shown)) rects.push_back(r);
        // Tested only after both lists are joined, so a request with nothing but regions is
        // accepted.
        if (rects.empty()) throw UserError("Please add at least one redaction area");
        const auto metadata = flag_arg(a, "removeMetadata", false) ? editing::DocumentMetadata::Remove
                                                                   : editing::DocumentMetadata::Keep;
        return editor_document_result(e, editing::addRedactions(*input, rects, metadata), editor_name(a));
    });
    c.add("editor.batchPiiRedact", [&e](const json& a) {
        auto input = editor_input(e, a);
        std::vector<editing::PiiRedactionItem> items;
        // The list itself is required here, and so is "rects" in each item, unlike the optional
        // lists of editor.addRedactions.
        for (const json& entry : array_arg(a, "items")) {
            const json& i = object_item(entry, "items");
            editing::PiiRedactionItem item;
            item.pageIndex = page_index_arg(i);
            // The type and label may be left out and are then passed on as empty text.
            item.piiType = text_arg(i, "piiType", "");
            item.label = text_arg(i, "label", "");
            for (const json& r : array_arg(i, "rects")) item.rects.push_back(rect_of(r));
            items.push_back(std::move(item));
        }
        // Black boxes are used when style is absent or exactly "blackbox". Any other text selects
        // placeholders, including "BlackBox" with capitals.
        const auto style = text_arg(a, "style", "blackbox") == "blackbox" ? editing::RedactionStyle::BlackBox
                                                                                  : editing::RedactionStyle::Placeholder;
        // Metadata is removed unless the request says otherwise, the opposite of the default in
        // editor.addRedactions.
        const auto metadata = flag_arg(a, "removeMetadata", true) ? editing::DocumentMetadata::Remove
                                                                  : editing::DocumentMetadata::Keep;
        // Held in a local so that the check below reads the very bytes that would be handed out.
        // It has to run before they are moved into the result, so that a refused document never
        // becomes one.
        editing::Bytes out = editing::batchPiiRedact(*input, items, style, metadata);
        // The values the boxes stand for: the result is refused while one can still be read.
        privacy::check_redacted(out, text_list_arg(a, "values"), {});
        return editor_document_result(e, std::move(out), editor_name(a));
    });
}

}  // namespace kelvra::host_bridge
