/*
 * Keeps one record per document page in the thumbnails database, and finds, counts and removes
 * these records. Each method asks the shared Databases object for its cached connection anew, so
 * the class holds no connection between calls. The two lookups log a database failure and return
 * an empty result, and a failed write ends in the log too. Clearing and counting let the exception
 * reach the caller.
 */
#include "storage/thumbnail_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/utf8.h"
#include "storage/databases.h"
#include "storage/schemas.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {
constexpr const char* kTag = "thumbnailCache";
void log_failure(const char* what, const std::exception& e) { core::log_tagged(kTag, std::string(what) + " " + e.what()); }
}  // namespace

ThumbnailStore::ThumbnailStore(Databases& dbs, Clock clock) : dbs_(dbs), clock_(std::move(clock)) {}

void ThumbnailStore::cacheThumbnail(const std::string& fileHash, int pageNumber, const std::string& thumbnail, int width,
                                    int height) {
    json record = {{"fileHash", fileHash}, {"pageNumber", pageNumber}, {"thumbnail", thumbnail},
                   {"width", width},       {"height", height},         {"createdAt", clock_()}};
    try {
        auto db = dbs_.cached(schemas::thumbnails());
        auto store = db->store("thumbnails");
        // Lookup and write share one transaction, so that replacing a page's record is one step.
        db->transaction([&] {
            auto existing = store.getByIndex("fileHash_pageNumber", json::array({fileHash, pageNumber}));
            // The id goes into a copy; record stays without one for the plain add in the fallback.
            json r = record;
            // With the found record's id, put overwrites that record: caching page 3 twice leaves
            // one record.
            if (existing) r["id"] = existing->at("id");
            store.put(std::move(r));
        });
    } catch (const std::exception& e) {
        log_failure("Failed to cache thumbnail:", e);
        // Second attempt, without the lookup. A failure here is logged as well and goes no
        // further.
        try {
            dbs_.cached(schemas::thumbnails())->store("thumbnails").add(record);
        } catch (const std::exception& e2) {
            log_failure("Failed to add thumbnail:", e2);
        }
    }
}

std::optional<json> ThumbnailStore::getThumbnail(const std::string& fileHash, int pageNumber) {
    try {
        return dbs_.cached(schemas::thumbnails())
            ->store("thumbnails")
            .getByIndex("fileHash_pageNumber", json::array({fileHash, pageNumber}));
    } catch (const std::exception& e) {
        log_failure("Failed to get thumbnail:", e);
        return std::nullopt;
    }
}

std::vector<json> ThumbnailStore::getThumbnails(const std::string& fileHash) {
    try {
        auto all = dbs_.cached(schemas::thumbnails())->store("thumbnails").getAllByIndex("fileHash", fileHash);
        // Page order is numeric. A record without pageNumber counts as page 0 and comes first;
        // equal pages keep the order the index gave.
        std::stable_sort(all.begin(), all.end(), [](const json& a, const json& b) {
            return a.value("pageNumber", 0.0) < b.value("pageNumber", 0.0);
        });
        return all;
    } catch (const std::exception& e) {
        log_failure("Failed to get thumbnails:", e);
        return {};
    }
}

std::size_t ThumbnailStore::clearThumbnails(const std::optional<std::string>& fileHash) {
    auto store = dbs_.cached(schemas::thumbnails())->store("thumbnails");
    return fileHash ? store.removeByIndex("fileHash", *fileHash) : store.clear();
}

ThumbnailStore::Stats ThumbnailStore::getCacheStats() {
    Stats stats;
    for (const auto& d : dbs_.cached(schemas::thumbnails())->store("thumbnails").digest({"thumbnail"})) {
        ++stats.thumbnailCount;
        // Lengths are UTF-16 units, not bytes. A record whose thumbnail is not a string is counted
        // but adds nothing to the size.
        if (auto it = d.fields.find("thumbnail"); it != d.fields.end() && it->is_string())
            stats.totalSize += core::utf16_length(it->get_ref<const std::string&>());
    }
    return stats;
}

void ThumbnailStore::resetConnection() { dbs_.resetConnection(schemas::thumbnails().name); }

}  // namespace kelvra::storage
