#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/model_info.h"
#include "ai/timer.h"
#include "core/cancellation.h"

namespace kelvra::storage {
class KvStore;
}

namespace kelvra::ai {

class AiClient;
class HttpClient;

// Milliseconds since the epoch; injectable so tests can age the cache.
using WallClock = std::function<std::int64_t()>;
std::int64_t system_now_ms();

// The single list of models the user can pick. Starts from the built-in list (or a cached copy
// younger than 24 hours, key "venice_models_cache" in local key-value storage) and refreshes
// itself from the AI service, falling back to the provider's public list. Log tag
// "[ModelRegistry]"; no failure ever reaches the caller and the list is never empty.
class ModelRegistry {
public:
    static constexpr std::int64_t kCacheLifetimeMs = 24LL * 60 * 60 * 1000;
    static constexpr std::int64_t kSyncPeriodMs = 6LL * 60 * 60 * 1000;
    static constexpr std::int64_t kStartupSyncAfterMs = kCacheLifetimeMs / 2;
    static constexpr long long kDefaultContextLength = 131000;
    static constexpr const char* kCacheKey = "venice_models_cache";
    static constexpr const char* kPreferredModelKey = "kelvra_preferred_model";

    // `provider_models_url`: the provider's public list (provider API base + "/models").
    ModelRegistry(storage::KvStore& kv, AiClient& client, HttpClient& http, std::string provider_models_url,
                  WallClock clock = system_now_ms);
    ~ModelRegistry();  // destroy()
    ModelRegistry(const ModelRegistry&) = delete;
    ModelRegistry& operator=(const ModelRegistry&) = delete;

    // --- lifecycle ---
    void load_from_cache();  // the constructor does this
    void save_to_cache();
    struct AutoSyncPlan {
        bool sync_at_start = false;        // the copy in use is older than 12 hours
        std::int64_t next_periodic_at = 0;  // clock time of the first 6-hourly sync
    };
    // A sync at once when the list is older than 12 hours, then one every 6 hours, on the
    // registry's own timer thread. A second call does nothing and returns the first plan.
    AutoSyncPlan start_auto_sync();
    // One sync now, on the calling thread; yields the list in use afterwards.
    std::vector<ModelInfo> sync_models();
    std::vector<ModelInfo> refresh() { return sync_models(); }
    // Stops the timer, cancels a running sync and drops every observer.
    void destroy();

    // --- the provider's list ---
    // The `data` (else `models`) entries of type "chat" (or without a type), merged with the
    // built-in list.
    static std::vector<ModelInfo> parse_api_response(const nlohmann::json& body);
    // Parsed entries in their order (empty descriptions filled from the built-in entry), then
    // every built-in model the provider did not list, in built-in order.
    static std::vector<ModelInfo> merge_with_fallbacks(std::vector<ModelInfo> parsed);

    // --- getters (never deprecated models, except get_model) ---
    std::vector<ModelInfo> get_models() const;
    std::vector<ModelInfo> get_vision_models() const;
    std::vector<ModelInfo> get_reasoning_models() const;
    std::vector<ModelInfo> get_code_models() const;
    struct ByPrivacy {
        std::vector<ModelInfo> private_models;
        std::vector<ModelInfo> anonymized;
    };
    ByPrivacy get_models_by_privacy() const;
    std::optional<ModelInfo> get_model(const std::string& id) const;
    bool is_deprecated(const std::string& id) const;
    std::optional<std::string> get_replacement(const std::string& id) const;
    // "vision" → "google-gemma-4-26b-a4b-it", "reasoning" → "zai-org-glm-5", "code" →
    // "qwen3-coder-480b-a35b-instruct", anything else → "zai-org-glm-5".
    static std::string get_recommended(const std::string& task);

    // --- observers ---
    using Listener = std::function<void(const std::vector<ModelInfo>&)>;
    // Called with the new list after every successful sync; returns the unsubscribe operation.
    std::function<void()> subscribe(Listener listener);
    struct SyncStatus {
        std::int64_t last_sync = 0;  // 0 while the built-in list is in use
        std::size_t model_count = 0;
        bool stale = false;  // last sync more than 24 hours ago
    };
    SyncStatus get_sync_status() const;

    // --- model choice for the document panel ---
    bool is_anonymized_model(const std::string& id) const;
    // The stored preference when it names a known private model, else getRecommended("general").
    std::string initial_model() const;
    // From the document's analysis mode ("vision", "hybrid", "text") and classification type.
    static std::string recommend_for_document(const std::string& mode, const std::string& type);

private:
    std::vector<ModelInfo> filtered(bool (*keep)(const ModelInfo&)) const;
    void notify_listeners(const std::vector<ModelInfo>& models);
    void periodic_sync();

    storage::KvStore& kv_;
    AiClient& client_;
    HttpClient& http_;
    std::string provider_models_url_;
    WallClock clock_;

    mutable std::mutex mutex_;
    std::vector<ModelInfo> models_;
    std::int64_t last_sync_ = 0;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_listener_ = 1;
    std::optional<AutoSyncPlan> plan_;
    bool destroyed_ = false;
    core::CancellationToken shutdown_;
    Timer timer_;  // last: its thread ends before anything it uses goes away
};

}  // namespace kelvra::ai
