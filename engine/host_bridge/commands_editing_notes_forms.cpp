// editor.addAnnotations, editor.addStickyNote, editor.addFreehandPath: notes and drawings burnt
// into the pages; editor.formFields, editor.fillForm: the interactive form and a filled copy.
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "editing/drawing.h"
#include "editing/form_fields.h"
#include "editing/shown_marks.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// {pageIndex, x, y, width?, height?, text?, color?}: top-based points.
editing::StickyNote note_of(const json& n) {
    editing::StickyNote note;
    note.pageIndex = page_index_arg(n);
    note.x = number_arg(n, "x");
    note.y = number_arg(n, "y");
    note.width = number_arg(n, "width", note.width);
    note.height = number_arg(n, "height", note.height);
    note.text = text_arg(n, "text", "");
    note.color = text_arg(n, "color", note.color);
    return note;
}

// {pageIndex, points: [{x, y}], color?, thickness?}: top-based points.
editing::FreehandPath path_of(const json& p) {
    editing::FreehandPath path;
    path.pageIndex = page_index_arg(p);
    for (const json& item : array_arg(p, "points")) {
        const json& point = object_item(item, "points");
        path.points.push_back({number_arg(point, "x"), number_arg(point, "y")});
    }
    path.color = text_arg(p, "color", "#000000");
    path.thickness = number_arg(p, "thickness", path.thickness);
    return path;
}

json field_json(const editing::FormField& f) {
    json widgets = json::array();
    for (const auto& w : f.widgets)
        widgets.push_back({{"pageIndex", w.pageIndex}, {"x", w.x}, {"y", w.y}, {"width", w.width}, {"height", w.height}});
    return {{"name", f.name}, {"type", f.type},       {"options", f.options},
            {"value", f.value}, {"multiline", f.multiline}, {"widgets", std::move(widgets)}};
}

// `values`: {field name: true/false for a check box, else text}.
std::vector<editing::FieldValue> field_values(const json& values) {
    std::vector<editing::FieldValue> out;
    for (const auto& [name, value] : values.items()) {
        if (value.is_boolean()) out.push_back({name, value.get<bool>(), ""});
        else if (value.is_string()) out.push_back({name, std::nullopt, value.get<std::string>()});
        else invalid_argument("values");
    }
    return out;
}

}  // namespace

void register_editing_notes_forms_commands(Engine& e) {
    auto& c = e.commands();
    // Notes and paths as placed on the pages as shown (points from the rendered page's top-left
    // corner); editor.addStickyNote and editor.addFreehandPath take the drawing core's top-based ones.
    c.add("editor.addAnnotations", [&e](const json& a) {
        auto input = editor_input(e, a);
        std::vector<editing::StickyNote> notes;
        for (const json& n : optional_array_arg(a, "notes")) notes.push_back(note_of(object_item(n, "notes")));
        std::vector<editing::FreehandPath> paths;
        for (const json& p : optional_array_arg(a, "paths")) paths.push_back(path_of(object_item(p, "paths")));
        if (notes.empty() && paths.empty()) throw UserError("Please add at least one annotation");
        editing::place_as_shown(*input, notes, paths);
        return editor_document_result(e, editing::addAnnotationsBatch(*input, notes, paths), editor_name(a));
    });
    c.add("editor.addStickyNote", [&e](const json& a) {
        auto input = editor_input(e, a);
        return editor_document_result(e, editing::addStickyNote(*input, note_of(object_arg(a, "note"))), editor_name(a));
    });
    c.add("editor.addFreehandPath", [&e](const json& a) {
        auto input = editor_input(e, a);
        return editor_document_result(e, editing::addFreehandPath(*input, path_of(object_arg(a, "path"))), editor_name(a));
    });

    c.add("editor.formFields", [&e](const json& a) {
        auto input = editor_input(e, a);
        json fields = json::array();
        for (const auto& f : editing::detect_form_fields(*input)) fields.push_back(field_json(f));
        return json{{"fields", std::move(fields)}};
    });
    // The filled copy, with `rejected`: the messages of the values no field took.
    c.add("editor.fillForm", [&e](const json& a) {
        auto input = editor_input(e, a);
        auto filled = editing::fill_form(*input, field_values(object_arg(a, "values")));
        json result = editor_document_result(e, std::move(filled.pdf), text_arg(a, "name", "filled-form.pdf"));
        result["rejected"] = filled.rejected;
        return result;
    });
}

}  // namespace kelvra::host_bridge
