#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/clock.h"

namespace kelvra::storage {

class Databases;

// Page thumbnails ("pdf-thumbnails", store "thumbnails"), in clear; one cached connection.
class ThumbnailStore {
public:
    explicit ThumbnailStore(Databases& dbs, Clock clock = system_now_ms);

    // Writes the page's thumbnail, replacing the one for the same page.
    void cacheThumbnail(const std::string& fileHash, int pageNumber, const std::string& thumbnail, int width, int height);
    std::optional<nlohmann::json> getThumbnail(const std::string& fileHash, int pageNumber);
    // The document's thumbnails by page number.
    std::vector<nlohmann::json> getThumbnails(const std::string& fileHash);
    // One document's thumbnails, or all of them; returns how many were removed.
    std::size_t clearThumbnails(const std::optional<std::string>& fileHash = std::nullopt);

    struct Stats {
        std::size_t thumbnailCount = 0;
        std::uint64_t totalSize = 0;  // sum of the lengths of the thumbnail texts
    };
    Stats getCacheStats();
    void resetConnection();

private:
    Databases& dbs_;
    Clock clock_;
};

}  // namespace kelvra::storage
