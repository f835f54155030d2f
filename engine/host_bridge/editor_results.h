#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/blobs.h"

namespace kelvra::host_bridge {

class Engine;

// The editor commands' documents travel as blobs. These helpers read the input blobs and put
// results back; every editor.* command file uses them.

// The bytes of the blob `id`; UserError when it is gone.
std::shared_ptr<const core::Bytes> editor_blob(Engine& engine, const std::string& id);
// The bytes of blob `key` of `args` (a required blob id); UserError when it is gone.
std::shared_ptr<const core::Bytes> editor_input(Engine& engine, const nlohmann::json& args, const char* key = "blob");

// `name` of `args`, or "document.pdf" when absent or empty.
std::string editor_name(const nlohmann::json& args);

// Stores a produced PDF and describes it: {blob, name, pageCount, size, fileHash}.
nlohmann::json editor_document_result(Engine& engine, core::Bytes bytes, const std::string& name);

}  // namespace kelvra::host_bridge
