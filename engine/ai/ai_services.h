#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace kelvra::core {
class EventBus;
}
namespace kelvra::storage {
class KvStore;
}

namespace kelvra::ai {

class AiClient;
class ChatStreams;
class ClassificationCache;
class EgressJournal;
class HttpClient;
class ModelRegistry;
class ProviderKeySource;
class RequestQueue;
class ServiceClient;
class SessionTokenProvider;

struct AiConfig {
    std::string service_url;   // the maker's AI service base
    std::string provider_url;  // the provider's API base, version path included
    std::filesystem::path data_dir;

    // core::settings() (with the environment overrides) and `data_dir`.
    static AiConfig from_settings(const std::filesystem::path& data_dir);
};

// The AI area's long-lived parts, one set per engine: the egress journal, the one HTTP client,
// the service client, the shared request queue (4 running, 300 ms between starts), the typed
// operations, the model registry and the view's chat streams.
class AiServices {
public:
    AiServices(AiConfig config, storage::KvStore& kv, core::EventBus& events);
    ~AiServices();
    AiServices(const AiServices&) = delete;
    AiServices& operator=(const AiServices&) = delete;

    // Starts the model registry's start-up and 6-hourly sync. Front doors call it once; tests
    // and command-line tools that must stay off the network do not.
    void start();
    // Cancels streams and queued requests and stops the registry's timer; new requests fail.
    void shutdown();

    EgressJournal& egress() { return *journal_; }
    HttpClient& http() { return *http_; }
    ServiceClient& service() { return *service_; }
    RequestQueue& queue() { return *queue_; }
    AiClient& client() { return *client_; }
    ModelRegistry& models() { return *models_; }
    ChatStreams& streams() { return *streams_; }
    ClassificationCache& classification_cache() { return *classifications_; }

    // Filled in by sign-in, the secret store and the text cache when they exist.
    void set_session(std::shared_ptr<const SessionTokenProvider> session);
    void set_provider_keys(std::shared_ptr<const ProviderKeySource> keys);
    void set_classification_cache(std::shared_ptr<ClassificationCache> cache);

private:
    // Built in this order; torn down as the destructor says (the queue before the client it calls).
    std::unique_ptr<EgressJournal> journal_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<ServiceClient> service_;
    std::unique_ptr<RequestQueue> queue_;
    std::unique_ptr<AiClient> client_;
    std::unique_ptr<ModelRegistry> models_;
    std::unique_ptr<ChatStreams> streams_;
    std::shared_ptr<ClassificationCache> classifications_;
};

}  // namespace kelvra::ai
