#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kelvra::storage {

class Storage;

struct WipeResult {
    bool success = true;
    std::vector<std::string> clearedStorages;
    std::vector<std::string> failedStorages;
    std::size_t totalItemsRemoved = 0;
    std::vector<std::string> errors;
    double durationMs = 0;  // recorded by the view as the metric "data_wipe_duration"

    // {success, clearedStorages, failedStorages, totalItemsRemoved, errors, metric: {name, value,
    // unit, tags: {success, storagesCleared, storagesFailed}}}
    nlohmann::json toJson() const;
};

// Erases everything Kelvra keeps on this machine, step by step; a failing step never stops the
// others. Steps: "localStorage" (local key-value storage), "sessionStorage" (this run's encryption
// session), "indexedDB" (every database file of the data directory), "secretStore" (every item
// of the secret store) and, when the host can clear its web view's data, "websiteData" (cookies,
// caches, service workers, the page's own storage).
class DataWiper {
public:
    explicit DataWiper(Storage& storage, std::function<void()> clearWebData = {});

    WipeResult wipeAllUserData();

    // Each step's time limit; a longer step fails with "${step} timed out after ${seconds}s".
    std::chrono::milliseconds stepLimit{5000};

private:
    Storage& storage_;
    std::function<void()> clearWebData_;
};

}  // namespace kelvra::storage
