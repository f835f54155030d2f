/*
 * Fetches editor input from the engine's blob store by id and puts produced PDFs back there,
 * returning a JSON description whose blob id can serve as the next command's input.
 */
#include "host_bridge/editor_results.h"

#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "host_bridge/command_args.h"
#include "host_bridge/engine.h"
#include "text/file_hash.h"

namespace kelvra::host_bridge {

using nlohmann::json;

std::shared_ptr<const core::Bytes> editor_blob(Engine& engine, const std::string& id) {
    auto blob = engine.blobs().get(id);
    if (!blob) throw UserError("The uploaded file is no longer available");
    // The caller shares ownership, so the bytes outlive the blob's removal from the store.
    return blob->bytes;
}

std::shared_ptr<const core::Bytes> editor_input(Engine& engine, const json& args, const char* key) {
    return editor_blob(engine, text_arg(args, key));
}

std::string editor_name(const json& args) {
    std::string name = text_arg(args, "name", "");
    return name.empty() ? "document.pdf" : name;
}

json editor_document_result(Engine& engine, core::Bytes bytes, const std::string& name) {
    // Page count, size and hash are taken before the move below gives the bytes away.
    int pages = editing::EditDocument::load(bytes).page_count();
    std::size_t size = bytes.size();
    std::string hash = text::computeFileHash(bytes);
    std::string id = engine.blobs().put(std::move(bytes), name, "application/pdf");
    return json{{"blob", id}, {"name", name}, {"pageCount", pages}, {"size", size}, {"fileHash", hash}};
}

}  // namespace kelvra::host_bridge
