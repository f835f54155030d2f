// document.*: opening documents from paths, uploads and the sample, describing and closing them.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "viewing/document_registry.h"
#include "viewing/read_scope.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {
std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        auto back = path.find_last_of('\\');
        if (back != std::string::npos) name = path.substr(back + 1);
    }
    return name.empty() ? "document.pdf" : name;
}

core::Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("The file cannot be read");
    return core::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

void register_document_commands(Engine& e) {
    auto& c = e.commands();
    c.add("document.openPath", [&e](const json& a) {
        auto path = text_arg(a, "path");
        auto real = e.read_scope().resolve(path);
        auto id = e.documents().open(read_file(real), base_name(path));
        return e.documents().describe(id);
    });
    c.add("document.openBlob", [&e](const json& a) {
        auto blob_id = text_arg(a, "blobId");
        auto blob = e.blobs().get(blob_id);
        if (!blob) throw UserError("The uploaded file is no longer available");
        std::string name = a.value("name", blob->name);
        auto id = e.documents().open(core::Bytes(*blob->bytes), name.empty() ? "document.pdf" : name);
        e.blobs().remove(blob_id);
        return e.documents().describe(id);
    });
    c.add("document.openSample", [&e](const json&) {
        std::optional<std::string_view> data = e.assets ? e.assets("sample-document.pdf") : std::nullopt;
        if (!data) throw UserError("Failed to load sample PDF");
        auto id = e.documents().open(core::Bytes(data->begin(), data->end()), "sample-document.pdf");
        return e.documents().describe(id);
    });
    c.add("document.info", [&e](const json& a) { return e.documents().describe(text_arg(a, "docId")); });
    c.add("document.close", [&e](const json& a) {
        e.documents().close(text_arg(a, "docId"));
        return json(nullptr);
    });
}

}  // namespace kelvra::host_bridge
