// editor.compress and editor.reduceSize: making the working copy smaller. A result that is not
// smaller than its input is not stored: the answer only reports the sizes, and the view tells the
// user the source was already compact.
#include <nlohmann/json.hpp>

#include "editing/shrink.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

constexpr const char* kReduceProgressEvent = "kelvra:reduce-size-progress";

// {originalBytes, newBytes, reduction, pages, document}; `document` (editor_document_result) only
// when the result is smaller, else null.
json shrink_result(Engine& e, std::size_t before, editing::Bytes out, int pages, const std::string& name) {
    const editing::SizeChange change{before, out.size()};
    json result{{"originalBytes", change.before},
                {"newBytes", change.after},
                {"reduction", change.reduction()},
                {"pages", pages},
                {"document", nullptr}};
    if (change.smaller()) result["document"] = editor_document_result(e, std::move(out), name);
    return result;
}

}  // namespace

void register_editing_shrink_commands(Engine& e) {
    auto& c = e.commands();
    // Lossless: what the pages show is kept.
    c.add("editor.compress", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        editing::Bytes out = editing::shrink_pdf(*bytes);
        return shrink_result(e, bytes->size(), std::move(out), 0, editor_name(a));
    });
    // {blob, name, preset: "high" | "medium" | "low"}; "kelvra:reduce-size-progress" {blob, page,
    // total} after each page.
    c.add("editor.reduceSize", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        const editing::RasterPreset preset = editing::raster_preset(text_arg(a, "preset", "medium"));
        const std::string blob = text_arg(a, "blob");
        int pages = 0;
        editing::Bytes out = editing::reduce_size(*bytes, preset, [&](int done, int total) {
            pages = total;
            e.events().publish(kReduceProgressEvent, {{"blob", blob}, {"page", done}, {"total", total}});
        });
        return shrink_result(e, bytes->size(), std::move(out), pages, editor_name(a));
    });
}

}  // namespace kelvra::host_bridge
