// annotations.*: the document's marks under the active passphrase.
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "annotations/annotation_store.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "storage/encryption_session.h"
#include "storage/input_policy.h"
#include "storage/storage.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {
const std::set<std::string> kTypes = {"highlight", "underline", "strikethrough", "area-highlight", "note"};

// The view hands in what it drew; only the annotation's own fields are kept.
json checked_annotation(const json& a) {
    if (!a.is_object()) throw UserError("Missing argument: annotation");
    json out;
    out["fileHash"] = text_arg(a, "fileHash");
    if (!a.contains("page") || !a["page"].is_number_integer() || a["page"].get<int>() < 1)
        throw UserError("Invalid annotation page");
    out["page"] = a["page"];
    auto type = text_arg(a, "type");
    if (!kTypes.count(type)) throw UserError("Invalid annotation type");
    out["type"] = type;
    const json& r = a.value("rect", json::object());
    for (const char* k : {"x", "y", "w", "h"})
        if (!r.contains(k) || !r[k].is_number()) throw UserError("Invalid annotation rectangle");
    out["rect"] = {{"x", r["x"]}, {"y", r["y"]}, {"w", r["w"]}, {"h", r["h"]}};
    if (type == "note") {
        auto check = storage::validateNoteText(text_arg(a, "text"));
        if (!check.isValid) throw UserError(check.error.value_or("Invalid note"));
        out["text"] = *check.sanitized;
    } else {
        out["color"] = text_arg(a, "color");
    }
    return out;
}
}  // namespace

void register_annotation_commands(Engine& e) {
    auto store = std::make_shared<annotations::AnnotationStore>(e.storage().databases());
    auto& c = e.commands();
    auto passphrase = [&e] { return e.storage().session().activePassphrase(); };
    c.add("annotations.list", [store, passphrase](const json& a) {
        return json(store->loadAnnotations(text_arg(a, "fileHash"), passphrase()));
    });
    c.add("annotations.save", [store, passphrase](const json& a) {
        auto p = passphrase();
        if (p.empty()) throw UserError("Encryption Key Required");
        return json{{"id", store->saveAnnotation(checked_annotation(a.value("annotation", json())), p)}};
    });
    c.add("annotations.update", [store, passphrase](const json& a) {
        auto p = passphrase();
        if (p.empty()) throw UserError("Encryption Key Required");
        if (!a.contains("id") || !a["id"].is_number_integer()) throw UserError("Missing argument: id");
        store->updateAnnotation(a["id"].get<std::int64_t>(), checked_annotation(a.value("annotation", json())), p);
        return json(nullptr);
    });
    c.add("annotations.delete", [store](const json& a) {
        if (!a.contains("id") || !a["id"].is_number_integer()) throw UserError("Missing argument: id");
        store->deleteAnnotation(a["id"].get<std::int64_t>());
        return json(nullptr);
    });
}

}  // namespace kelvra::host_bridge
