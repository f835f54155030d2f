/*
 * Holds the user's model list in memory behind one mutex and replaces it whole, so readers see
 * either the old list or the new one. Construction fills it from the stored cache or the built-in
 * list; after that, `sync_models` swaps in a fresh list, saves it and then tells the listeners, in
 * that order. The getters hand out copies taken under the lock. Store writes and listener calls
 * happen after the lock is released, because the mutex is not recursive and both paths may need it
 * again. `start_auto_sync` puts syncs on the timer, and `destroy` ends them.
 */
#include "ai/model_registry.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "ai/ai_client.h"
#include "ai/builtin_models.h"
#include "ai/http_client.h"
#include "core/json_text.h"
#include "core/log.h"
#include "storage/kv_store.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {
constexpr const char* kTag = "ModelRegistry";

// The first of `keys` present in `j` (null when none).
const json* first_present(const json& j, std::initializer_list<const char*> keys) {
    // A JSON null counts as absent, so `{"context_length": null, "contextLength": 8000}` yields
    // the 8000. The pointer leads into `j` and is good only while `j` lives unchanged.
    if (!j.is_object()) return nullptr;
    for (const char* k : keys)
        if (auto it = j.find(k); it != j.end() && !it->is_null()) return &*it;
    return nullptr;
}

// Looks in the nested `capabilities` object first and at the top level of the entry second. A
// nested value that is present but not a boolean still wins and reads as false; the flat key is
// consulted only when the nested one is missing or null.
bool flag_of(const json& entry, const char* capability_key, const char* flat_key) {
    const json* v = nullptr;
    if (auto caps = entry.find("capabilities"); caps != entry.end() && caps->is_object())
        v = first_present(*caps, {capability_key});
    if (!v) v = first_present(entry, {flat_key});
    return v && v->is_boolean() && v->get<bool>();
}

// Turns one entry of the provider's list into a `ModelInfo`, or nullopt when it is not an object,
// is not a chat model or has no identity. Optional fields of the wrong type fall back to defaults
// instead of rejecting the entry.
std::optional<ModelInfo> from_provider_entry(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    // A missing or null type is let through; any other value than "chat", a number included, drops
    // the entry.
    if (auto type = entry.find("type"); type != entry.end() && !type->is_null() && *type != "chat") return std::nullopt;
    auto identity = model_identity(entry);
    if (!identity) return std::nullopt;
    ModelInfo m = std::move(*identity);
    auto ctx = first_present(entry, {"context_length", "contextLength"});
    m.context_length = ctx && ctx->is_number() ? ctx->get<long long>() : ModelRegistry::kDefaultContextLength;
    m.capabilities.vision = flag_of(entry, "vision", "vision");
    m.capabilities.function_calling = flag_of(entry, "function_calling", "function_calling");
    m.capabilities.reasoning = flag_of(entry, "reasoning", "reasoning");
    // The flat spelling of this flag differs from the nested one, unlike the other four.
    m.capabilities.code = flag_of(entry, "code", "code_optimized");
    m.capabilities.web_search = flag_of(entry, "web_search", "web_search");
    // `pricing` stays unset unless the entry has a pricing object. Once it has one, a price that
    // is missing or not a number is 0, so an empty object gives 0 and 0 rather than "no pricing".
    if (auto p = entry.find("pricing"); p != entry.end() && p->is_object()) {
        ModelPricing pricing;
        if (auto in = first_present(*p, {"input_per_million", "input"}); in && in->is_number())
            pricing.input_per_million = in->get<double>();
        if (auto out = first_present(*p, {"output_per_million", "output"}); out && out->is_number())
            pricing.output_per_million = out->get<double>();
        m.pricing = pricing;
    }
    m.privacy = determine_privacy(entry);
    auto deprecated = first_present(entry, {"deprecated"});
    m.deprecated = deprecated && deprecated->is_boolean() && deprecated->get<bool>();
    if (auto d = core::string_member(entry, "deprecation_date"); !d.empty()) m.deprecation_date = d;
    if (auto r = core::string_member(entry, "replacement_model"); !r.empty()) m.replacement_model = r;
    return m;
}

bool not_deprecated(const ModelInfo& m) { return !m.deprecated; }
}  // namespace

std::int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An empty `clock` is replaced by the system clock, since calling an empty `std::function` throws.
// The cache is read in the body because that needs `kv_` and `clock_` already set.
ModelRegistry::ModelRegistry(storage::KvStore& kv, AiClient& client, HttpClient& http, std::string provider_models_url,
                             WallClock clock)
    : kv_(kv), client_(client), http_(http), provider_models_url_(std::move(provider_models_url)),
      clock_(clock ? std::move(clock) : WallClock(system_now_ms)) {
    load_from_cache();
}

ModelRegistry::~ModelRegistry() { destroy(); }

// Builds the list in locals and takes the lock only to install it. Any exception on the way clears
// what was read so far, so a half-read cache is not used.
void ModelRegistry::load_from_cache() {
    std::vector<ModelInfo> models;
    std::int64_t fetched_at = 0;
    try {
        if (auto raw = kv_.get(kCacheKey)) {
            json cache = core::parse_json(*raw);
            if (cache.is_discarded()) throw std::runtime_error("not JSON");
            auto at = cache.at("fetchedAt").get<std::int64_t>();
            // Exactly 24 hours counts as too old. The stored fetch time is kept as `last_sync_`,
            // so a copy fetched 13 hours ago is used now and still makes `start_auto_sync` sync at
            // once.
            if (clock_() - at < kCacheLifetimeMs) {
                for (const auto& m : cache.at("models"))
                    if (auto model = model_from_json(m)) models.push_back(std::move(*model));
                fetched_at = at;
            }
        }
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to load cache: ") + e.what());
        models.clear();
    }
    std::lock_guard lock(mutex_);
    if (models.empty()) {  // missing, too old, unreadable or empty: the built-in list
        models_ = builtin_models();
        // Zero marks the list as not synced: any present-day clock is then far past both age
        // limits, so a startup sync is due and the status reads stale.
        last_sync_ = 0;
    } else {
        models_ = std::move(models);
        last_sync_ = fetched_at;
    }
}

// The JSON is built under the lock so that models and fetch time belong together, and written
// after it so that a slow store does not block the getters. A failed write is logged and leaves
// the list in memory as it is.
void ModelRegistry::save_to_cache() {
    json cache;
    {
        std::lock_guard lock(mutex_);
        cache = json{{"models", models_}, {"fetchedAt", last_sync_}, {"version", "1.0"}};
    }
    try {
        kv_.set(kCacheKey, core::json_text(cache));
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to save cache: ") + e.what());
    }
}

ModelRegistry::AutoSyncPlan ModelRegistry::start_auto_sync() {
    std::lock_guard lock(mutex_);
    // `plan_` doubles as the "already started" mark, which keeps a second call from arming a
    // second chain of timers. After `destroy` without an earlier start, the default plan comes
    // back: no sync, time 0.
    if (plan_ || destroyed_) return plan_.value_or(AutoSyncPlan{});
    auto now = clock_();
    AutoSyncPlan plan;
    // The comparison is strict: a list exactly 12 hours old waits for the first periodic sync.
    plan.sync_at_start = now - last_sync_ > kStartupSyncAfterMs;
    plan.next_periodic_at = now + kSyncPeriodMs;
    plan_ = plan;
    // A delay of zero still goes through the timer, so the caller does not wait for the network
    // and `sync_models` does not meet the mutex held here.
    if (plan.sync_at_start) timer_.schedule_after(std::chrono::milliseconds(0), [this] { sync_models(); });
    timer_.schedule_after(std::chrono::milliseconds(kSyncPeriodMs), [this] { periodic_sync(); });
    return plan;
}

// Each run arms the next one after its own sync has ended, so periodic runs do not overlap and the
// gap is 6 hours plus the sync's duration. `destroyed_` is read after the sync because `destroy`
// may have been called meanwhile.
void ModelRegistry::periodic_sync() {
    sync_models();
    std::lock_guard lock(mutex_);
    if (!destroyed_) timer_.schedule_after(std::chrono::milliseconds(kSyncPeriodMs), [this] { periodic_sync(); });
}

std::vector<ModelInfo> ModelRegistry::sync_models() {
    std::vector<ModelInfo> fresh;
    try {
        // The inner try covers the AI service alone: its failure is logged and the provider's list
        // is tried next. The outer try covers the provider and everything after it.
        try {
            for (const auto& entry : client_.list_service_models(shutdown_))
                if (auto m = model_from_json(entry)) fresh.push_back(std::move(*m));
        } catch (const core::Cancelled&) {
            // Passed on to the outer handler, so that a shutdown does not go on to start the
            // provider request.
            throw;
        } catch (const NetworkError& e) {
            core::log_tagged(kTag, "Server cache unavailable: " + e.detail());
        } catch (const std::exception& e) {
            core::log_tagged(kTag, std::string("Server cache unavailable: ") + e.what());
        }
        // Also reached when the service answered with no usable model, not just when it failed.
        if (fresh.empty()) {
            ClientRequest request;
            request.method = "GET";
            request.url = provider_models_url_;
            request.headers = {{"Content-Type", "application/json"}};
            request.feature = "models.provider-list";
            auto response = http_.send(request, shutdown_);
            // Any other status leaves `fresh` empty, so the list and `last_sync_` stay as they
            // were.
            if (response.ok()) {
                json body = core::parse_json(response.body);
                if (body.is_discarded()) throw std::runtime_error("the provider's model list is not JSON");
                fresh = parse_api_response(body);
            }
        }
        if (!fresh.empty()) {
            std::vector<ModelInfo> copy;
            {
                std::lock_guard lock(mutex_);
                models_ = std::move(fresh);
                last_sync_ = clock_();
                // Listeners get this copy because another sync may replace `models_` once the lock
                // is gone.
                copy = models_;
            }
            save_to_cache();
            notify_listeners(copy);
        }
    } catch (const core::Cancelled&) {
        // shutting down
    } catch (const NetworkError& e) {
        core::log_tagged(kTag, "Sync failed, using cached models: " + e.detail());
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Sync failed, using cached models: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    return models_;
}

// Cancels the token first so that a sync in progress can stop. The lock comes after the timer call
// because timer callbacks take the same mutex, and waiting for one while holding it would not end.
// Calling this again is harmless, as the destructor does after an explicit call.
void ModelRegistry::destroy() {
    shutdown_.cancel();
    timer_.cancel_all();
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    listeners_.clear();
}

std::vector<ModelInfo> ModelRegistry::parse_api_response(const json& body) {
    const json* entries = nullptr;
    if (body.is_object()) {
        // An array under "data" wins even when it is empty; "models" is tried only if "data" is
        // missing or not an array. With neither, the merge below returns the built-in list alone.
        if (auto d = body.find("data"); d != body.end() && d->is_array())
            entries = &*d;
        else if (auto m = body.find("models"); m != body.end() && m->is_array())
            entries = &*m;
    }
    std::vector<ModelInfo> parsed;
    if (entries)
        for (const auto& e : *entries)
            if (auto m = from_provider_entry(e)) parsed.push_back(std::move(*m));
    return merge_with_fallbacks(std::move(parsed));
}

// With A and X parsed and A and B built in, the result is A, X, B. A model the provider lists as
// deprecated counts as listed, so the built-in entry does not bring it back as current.
std::vector<ModelInfo> ModelRegistry::merge_with_fallbacks(std::vector<ModelInfo> parsed) {
    std::set<std::string> listed;
    for (auto& m : parsed) {
        listed.insert(m.id);
        if (m.description.empty())
            for (const auto& b : builtin_models())
                if (b.id == m.id) m.description = b.description;
    }
    for (const auto& b : builtin_models())
        if (!listed.count(b.id)) parsed.push_back(b);
    return parsed;
}

// `keep` is a plain function pointer, so lambdas passed here cannot capture. It runs under the
// mutex and must not call back into the registry.
std::vector<ModelInfo> ModelRegistry::filtered(bool (*keep)(const ModelInfo&)) const {
    std::lock_guard lock(mutex_);
    std::vector<ModelInfo> out;
    for (const auto& m : models_)
        if (!m.deprecated && keep(m)) out.push_back(m);
    return out;
}

std::vector<ModelInfo> ModelRegistry::get_models() const { return filtered(not_deprecated); }
std::vector<ModelInfo> ModelRegistry::get_vision_models() const {
    return filtered([](const ModelInfo& m) { return m.capabilities.vision; });
}
std::vector<ModelInfo> ModelRegistry::get_reasoning_models() const {
    return filtered([](const ModelInfo& m) { return m.capabilities.reasoning; });
}
std::vector<ModelInfo> ModelRegistry::get_code_models() const {
    return filtered([](const ModelInfo& m) { return m.capabilities.code; });
}

ModelRegistry::ByPrivacy ModelRegistry::get_models_by_privacy() const {
    ByPrivacy out;
    // Any privacy value other than "anonymized" lands in the private group.
    for (auto& m : get_models()) (m.privacy == "anonymized" ? out.anonymized : out.private_models).push_back(m);
    return out;
}

// Searches deprecated models too, which `is_deprecated` and `get_replacement` depend on. An
// unknown id gives them false and nullopt.
std::optional<ModelInfo> ModelRegistry::get_model(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : models_)
        if (m.id == id) return m;
    return std::nullopt;
}

bool ModelRegistry::is_deprecated(const std::string& id) const {
    auto m = get_model(id);
    return m && m->deprecated;
}

std::optional<std::string> ModelRegistry::get_replacement(const std::string& id) const {
    auto m = get_model(id);
    return m ? m->replacement_model : std::nullopt;
}

// The ids are fixed and not looked up in the current list, so a caller that needs the details must
// still handle `get_model` finding nothing.
std::string ModelRegistry::get_recommended(const std::string& task) {
    if (task == "vision") return "google-gemma-4-26b-a4b-it";
    if (task == "reasoning") return "zai-org-glm-5";
    if (task == "code") return "qwen3-coder-480b-a35b-instruct";
    return "zai-org-glm-5";
}

std::function<void()> ModelRegistry::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    auto id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    // The returned function holds a bare pointer to the registry, so it must not be called after
    // the registry is gone. Calling it twice does no harm, because ids are not reused.
    return [this, id] {
        std::lock_guard l(mutex_);
        listeners_.erase(id);
    };
}

// Listeners are copied out and called without the lock, so one may use the getters or unsubscribe
// from inside its call. One unsubscribed during a round can still receive that round's list. An
// exception from one is logged and the rest still run.
void ModelRegistry::notify_listeners(const std::vector<ModelInfo>& models) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, l] : listeners_) targets.push_back(l);
    }
    for (auto& l : targets) {
        try {
            l(models);
        } catch (const std::exception& e) {
            core::log_tagged(kTag, std::string("Listener error: ") + e.what());
        } catch (...) {
            core::log_tagged(kTag, "Listener error: unknown");
        }
    }
}

ModelRegistry::SyncStatus ModelRegistry::get_sync_status() const {
    auto now = clock_();
    std::lock_guard lock(mutex_);
    return SyncStatus{last_sync_, models_.size(), now - last_sync_ > kCacheLifetimeMs};
}

bool ModelRegistry::is_anonymized_model(const std::string& id) const {
    auto m = get_model(id);
    return m && m->privacy == "anonymized";
}

// A store failure is logged and treated like no preference. A deprecated private model is still
// accepted, since `get_model` does not filter.
std::string ModelRegistry::initial_model() const {
    std::optional<std::string> preferred;
    try {
        preferred = kv_.get(kPreferredModelKey);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to read the preferred model: ") + e.what());
    }
    if (preferred && !preferred->empty())
        if (auto m = get_model(*preferred); m && m->privacy == "private") return m->id;
    // An anonymised choice lasts only as long as the panel it was made in.
    return get_recommended("general");
}

// The mode is weighed before the type: "hybrid" with "technical" gives the reasoning model, while
// "text" with "technical" gives the code model.
std::string ModelRegistry::recommend_for_document(const std::string& mode, const std::string& type) {
    if (mode == "vision") return get_recommended("vision");
    if (mode == "hybrid" || type == "research" || type == "legal") return get_recommended("reasoning");
    if (type == "technical") return get_recommended("code");
    return get_recommended("general");
}

}  // namespace kelvra::ai
