#include "host_bridge/permissions.h"

namespace kelvra::host_bridge {

bool Permissions::allows(std::string_view command) const {
    for (const auto& entry : allowed_) {
        if (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, ".*") == 0) {
            std::string_view area(entry.data(), entry.size() - 1);  // keeps the dot
            if (command.size() > area.size() && command.substr(0, area.size()) == area)
                return true;
        } else if (entry == command) {
            return true;
        }
    }
    return false;
}

Permissions Permissions::main_window() {
    return Permissions({
        "frontend_ready",
        "app.*",       // name, version, identifier, settings the view needs
        "kv.*",        // the engine's local key-value storage
        "document.*",  // open, inspect and close documents
        "session.*",   // the workspace's current document
        "annotations.*",  // highlights, underlines, strike-throughs, area highlights, notes
        "storage.*", "encryption.*",  // storage accounting, data wipe, encryption mode
        "text.*",      // cached page texts, phrase search and page ranking
        "search.*",    // the search views: find, direct search, where hits sit
        "ocr.*",       // OCR runs, the OCR cache, the searchable copy
        "models.*", "egress.*", "ai.*",  // model registry, egress journal, streamed answers
        "panel.*",     // the document panel: questions, their preview, its conversations
        "editor.*",    // page and document editing on blobs
        "pii.*",       // personal information: detection and checked redaction
        "sanitized.*", // sanitised copies of document text for anonymised models
        "opener.openUrl",
    });
}

}  // namespace kelvra::host_bridge
