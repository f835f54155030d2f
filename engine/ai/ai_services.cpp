/*
 * Builds the AI parts in dependency order, wires them together by reference and takes them apart
 * again in a controlled order. Requests flow from the streams and the registry through the client,
 * which is given both the service client and the queue.
 */
#include "ai/ai_services.h"

#include "ai/ai_client.h"
#include "ai/chat_streams.h"
#include "ai/document_classification.h"
#include "ai/egress_journal.h"
#include "ai/http_client.h"
#include "ai/model_registry.h"
#include "ai/request_queue.h"
#include "ai/service_client.h"
#include "core/settings.h"

namespace kelvra::ai {

namespace {
// Strips repeated slashes too: a base ending in "/v1//" becomes "/v1", so the model list path ends
// in "/v1/models".
std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}
}  // namespace

AiConfig AiConfig::from_settings(const std::filesystem::path& data_dir) {
    const auto& s = core::settings();
    return AiConfig{s.ai_service_url, s.provider_url, data_dir};
}

// Members are initialised in the order the class declares them, and later ones take references to
// earlier ones, so reordering the declarations would hand out null pointers' targets.
AiServices::AiServices(AiConfig config, storage::KvStore& kv, core::EventBus& events)
    : journal_(std::make_unique<EgressJournal>(config.data_dir / EgressJournal::kFileName)),
      http_(std::make_unique<HttpClient>(*journal_)),
      service_(std::make_unique<ServiceClient>(*http_, config.service_url)),
      queue_(std::make_unique<RequestQueue>(RequestQueue::Options{4, std::chrono::milliseconds(300), nullptr})),
      client_(std::make_unique<AiClient>(*service_, *queue_)),
      models_(std::make_unique<ModelRegistry>(kv, *client_, *http_,
                                              without_trailing_slash(config.provider_url) + "/models")),
      streams_(std::make_unique<ChatStreams>(*client_, events)),
      classifications_(std::make_shared<MemoryClassificationCache>()) {}

AiServices::~AiServices() {
    shutdown();
    // What calls the client goes first: the streams, the registry, then the queue, whose
    // destructor waits for its running operations (each one uses the client). The client, the
    // transport and the journal follow as members, in reverse order.
    streams_.reset();
    models_.reset();
    queue_.reset();
}

void AiServices::start() { models_->start_auto_sync(); }

// Stops work but keeps the objects, so the accessors stay usable until destruction. The destructor
// runs it again, before its resets, because it dereferences all three pointers.
void AiServices::shutdown() {
    streams_->cancel_all();
    models_->destroy();
    queue_->shutdown();
}

void AiServices::set_session(std::shared_ptr<const SessionTokenProvider> session) {
    service_->set_session(std::move(session));
}

void AiServices::set_provider_keys(std::shared_ptr<const ProviderKeySource> keys) {
    client_->set_provider_keys(std::move(keys));
}

void AiServices::set_classification_cache(std::shared_ptr<ClassificationCache> cache) {
    // Null is ignored because classification_cache() dereferences the pointer unchecked. A
    // reference taken from it earlier belongs to the old cache, which may be freed here.
    if (cache) classifications_ = std::move(cache);
}

}  // namespace kelvra::ai
