/*
 * Keeps the open documents in a map guarded by one mutex and hands them out as shared pointers.
 * open builds the pool before taking the lock, so its construction does not stall lookups and a
 * failure leaves the map unchanged. Closing drops only the map's reference.
 */
#include "viewing/document_registry.h"

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "core/user_error.h"
#include "pdf/pdf_document.h"

namespace kelvra::viewing {

std::string DocumentRegistry::open(core::Bytes bytes, std::string name) {
    auto shared = std::make_shared<const core::Bytes>(std::move(bytes));
    auto doc = std::make_shared<OpenDocument>();
    doc->id = core::random_hex(12);
    doc->name = std::move(name);
    doc->pool = std::make_shared<pdf::DocumentPool>(shared);
    std::lock_guard lock(mutex_);
    docs_[doc->id] = doc;
    return doc->id;
}

std::shared_ptr<OpenDocument> DocumentRegistry::get(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = docs_.find(id);
    if (it == docs_.end()) throw UserError("This document is no longer open");
    return it->second;
}

void DocumentRegistry::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    docs_.erase(id);
}

void DocumentRegistry::close_all() {
    std::lock_guard lock(mutex_);
    docs_.clear();
}

nlohmann::json DocumentRegistry::describe(const std::string& id) const {
    auto doc = get(id);
    // get has already released the registry's lock, so waiting for a lease does not block other
    // callers, and the shared pointer keeps the pool alive if the document is closed meanwhile.
    auto lease = doc->pool->acquire();
    nlohmann::json pages = nlohmann::json::array();
    for (const auto& p : lease->page_infos()) {
        pages.push_back({{"width", p.width}, {"height", p.height}, {"rotation", p.rotation}});
    }
    return {{"docId", doc->id},
            {"name", doc->name},
            {"size", doc->pool->bytes()->size()},
            {"pageCount", lease->page_count()},
            {"pages", pages}};
}

}  // namespace kelvra::viewing
