#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>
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
    nlohmann::json to_json() const;
};

// Erases everything Kelvra keeps on this machine, step by step; a failing step never stops the
// others. Steps: "localStorage" (local key-value storage), "sessionStorage" (this run's encryption
// session), "indexedDB" (every database file of the data directory), "secretStore" (every item
// of the secret store, in both its homes) and, when the host can clear its web view's data,
// "websiteData" (cookies, caches, service workers, the page's own storage). The wipe does not
// stop work that writes meanwhile; the engine quiesces first (Engine::wipe_all_data).
class DataWiper {
public:
    explicit DataWiper(Storage& storage, std::function<void()> clear_web_data = {});
    // Waits for steps that overran their limit and work on the storage, which the owner may
    // destroy right after. The host's web-data hook is left to finish on its own: it holds
    // nothing of ours, and it may wait on a main loop that has ended.
    ~DataWiper();
    DataWiper(const DataWiper&) = delete;
    DataWiper& operator=(const DataWiper&) = delete;

    WipeResult wipeAllUserData();

    // Each step's time limit; a longer step fails with "${step} timed out after ${seconds}s" and
    // goes on running on its own thread while the wipe moves on.
    std::chrono::milliseconds step_limit{5000};

private:
    std::size_t run_limited(const std::string& name, std::function<std::size_t()> step, bool uses_storage);

    Storage& storage_;
    std::function<void()> clear_web_data_;
    struct StepThread {
        std::shared_ptr<std::atomic<bool>> done;
        bool uses_storage;
        std::thread thread;
    };
    std::mutex threads_mutex_;
    std::vector<StepThread> threads_;
};

}  // namespace kelvra::storage
