// editor.addWatermark, editor.addRedactions, editor.batchPiiRedact: drawing on pages and
// redaction flattening, documents as blobs.
#include <nlohmann/json.hpp>

#include "editing/drawing.h"
#include "editing/redaction.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// An optional number: `fallback` when absent or null; a value of another type is the caller's error.
double number(const json& j, const char* key, double fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw UserError(std::string("Invalid argument: ") + key);
    return it->get<double>();
}

double required_number(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) throw UserError(std::string("Missing argument: ") + key);
    return it->get<double>();
}

int page_index(const json& j) {
    auto it = j.find("pageIndex");
    if (it == j.end() || !it->is_number_integer()) throw UserError("Missing argument: pageIndex");
    return it->get<int>();
}

const json& array_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_array()) throw UserError(std::string("Missing argument: ") + key);
    return *it;
}

editing::PdfRect rect_of(const json& r) {
    if (!r.is_object()) throw UserError("Invalid rectangle");
    return {required_number(r, "x"), required_number(r, "y"), required_number(r, "width"), required_number(r, "height")};
}

editing::WatermarkOptions watermark_options(const json& o) {
    if (!o.is_object()) throw UserError("Missing argument: options");
    editing::WatermarkOptions w;
    w.text = text_arg(o, "text");
    w.fontSize = number(o, "fontSize", w.fontSize);
    if (auto c = o.find("color"); c != o.end() && !c->is_null()) {
        if (!c->is_object()) throw UserError("Invalid argument: color");
        w.color = {number(*c, "r", 0), number(*c, "g", 0), number(*c, "b", 0)};
    }
    w.opacity = number(o, "opacity", w.opacity);
    w.rotation = number(o, "rotation", w.rotation);
    if (auto p = o.find("position"); p != o.end() && p->is_string()) w.position = p->get<std::string>();
    if (auto p = o.find("pageIndices"); p != o.end() && !p->is_null()) {
        if (!p->is_array()) throw UserError("Invalid argument: pageIndices");
        for (const json& i : *p) {
            if (!i.is_number_integer()) throw UserError("Invalid argument: pageIndices");
            w.pageIndices.push_back(i.get<int>());
        }
    }
    return w;
}

}  // namespace

void register_editing_drawing_commands(Engine& e) {
    auto& c = e.commands();
    c.add("editor.addWatermark", [&e](const json& a) {
        auto input = editor_input(e, a);
        auto options = watermark_options(arg(a, "options"));
        return editor_document_result(e, editing::addWatermark(*input, options), editor_name(a));
    });
    c.add("editor.addRedactions", [&e](const json& a) {
        auto input = editor_input(e, a);
        std::vector<editing::RedactionRect> rects;
        for (const json& r : array_arg(a, "rects")) rects.push_back({page_index(r), rect_of(r)});
        return editor_document_result(e, editing::addRedactions(*input, rects), editor_name(a));
    });
    c.add("editor.batchPiiRedact", [&e](const json& a) {
        auto input = editor_input(e, a);
        std::vector<editing::PiiRedactionItem> items;
        for (const json& i : array_arg(a, "items")) {
            if (!i.is_object()) throw UserError("Invalid argument: items");
            editing::PiiRedactionItem item;
            item.pageIndex = page_index(i);
            item.piiType = i.value("piiType", std::string());
            item.label = i.value("label", std::string());
            for (const json& r : array_arg(i, "rects")) item.rects.push_back(rect_of(r));
            items.push_back(std::move(item));
        }
        const auto style = a.value("style", std::string("blackbox")) == "blackbox" ? editing::RedactionStyle::BlackBox
                                                                                  : editing::RedactionStyle::Placeholder;
        return editor_document_result(e, editing::batchPiiRedact(*input, items, style), editor_name(a));
    });
}

}  // namespace kelvra::host_bridge
