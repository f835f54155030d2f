/*
 * Turns typed AI requests into calls to the service, along two paths. Queued operations go through
 * post, which gives the RequestQueue a key, a priority and a closure that does the sending;
 * ask_vision also waits for the result. Streaming chat, image analysis and the model list skip the
 * queue and run on the calling thread. The provider key source is the one member that can be
 * replaced later, so mutex_ guards it.
 */
#include "ai/ai_client.h"

#include <nlohmann/json.hpp>

#include "ai/request_key.h"
#include "ai/service_client.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace kelvra::ai {

using nlohmann::json;

// A null source becomes NoProviderKey, here and in set_provider_keys, so keys_ can be dereferenced
// without a check. The service and the queue are held by reference and must outlive the client.
AiClient::AiClient(ServiceClient& service, RequestQueue& queue, std::shared_ptr<const ProviderKeySource> keys)
    : service_(service), queue_(queue), keys_(keys ? std::move(keys) : std::make_shared<NoProviderKey>()) {}

void AiClient::set_provider_keys(std::shared_ptr<const ProviderKeySource> keys) {
    std::lock_guard lock(mutex_);
    keys_ = keys ? std::move(keys) : std::make_shared<NoProviderKey>();
}

RequestQueue::Result AiClient::post(const std::string& key, int priority, bool abort_previous, const char* path,
                                    const char* feature, json body) {
    // The closure may run after post has returned, so it owns the body. It keeps `this` and the
    // two raw pointers as they are: the client must outlive its queued work, and path and feature
    // must be string literals or live as long.
    auto execute = [this, path, feature, body = std::move(body)](const core::CancellationToken& cancel) {
        return service_.post_service_json(path, body, cancel, feature);
    };
    return queue_.enqueue(key, std::move(execute), EnqueueOptions{priority, abort_previous});
}

RequestQueue::Result AiClient::ask_document(const AskDocumentRequest& r) {
    bool qa = r.mode == "qa";
    // A new "qa" question replaces the previous one for the same document, while other modes leave
    // earlier work alone. The mode is part of the key, so a question does not abort a summary of
    // the same file.
    return post(request_key("chat", r.file_hash, r.mode), qa ? 10 : 5, qa, "/api/ai/chat", "ai.chat", r);
}

json AiClient::ask_vision(const AskVisionRequest& r) {
    try {
        // get() waits for the queue and rethrows its failure, which the handler below turns into
        // an ok: false answer. An aborted request therefore reaches the caller as a value too.
        auto data = post(request_key("vision", r.file_hash), 10, true, "/api/ai/chat", "ai.vision", r).get();
        return json{{"ok", true}, {"data", data}};
    } catch (const std::exception& e) {
        return json{{"ok", false}, {"data", {{"answer", ""}}}, {"message", e.what()}};
    }
}

RequestQueue::Result AiClient::extract_figure(const ExtractFigureRequest& r) {
    // The model belongs to the key, so the same page asked of two models counts as two requests.
    return post(request_key("extract-figure", r.file_hash, r.page, r.model), 5, false, "/api/ai/extract-figure",
                "ai.extract-figure", r);
}

RequestQueue::Result AiClient::extract_table(const ExtractTableRequest& r) {
    return post(request_key("extract-table", r.file_hash, r.page), 5, false, "/api/ai/extract-table",
                "ai.extract-table", r);
}

RequestQueue::Result AiClient::classify_document(const std::string& sample_text) {
    // Only the key is shortened, to keep it small; the body carries the whole sample.
    return post(request_key("classify", std::string(core::truncate_utf8(sample_text, 100))), 3, false, "/api/ai/classify-document",
                "ai.classify-document", json{{"sampleText", sample_text}});
}

RequestQueue::Result AiClient::detect_pii(const DetectPiiRequest& r) {
    // front() on an empty list is undefined, hence the fallback to page 0.
    int page = r.chunks.empty() ? 0 : r.chunks.front().page;
    return post(request_key("detect-pii", r.file_hash, page), 8, false, "/api/ai/detect-pii", "ai.detect-pii", r);
}

void AiClient::stream_chat(const StreamChatRequest& request, const StreamCallbacks& callbacks,
                           const core::CancellationToken& cancel) {
    // The ai:: prefix is needed: inside the class the plain name finds this member, not the free
    // function.
    ai::stream_chat(service_, request, callbacks, cancel);
}

json AiClient::analyze_images(const AnalyzeImagesRequest& request, ImageAnalysisCaller caller,
                              const core::CancellationToken& cancel) {
    ServiceFetchInit init;
    init.method = "POST";
    init.headers = {{"Content-Type", "application/json"}};
    if (caller == ImageAnalysisCaller::ImageScanView) {
        std::shared_ptr<const ProviderKeySource> keys;
        {
            // The lock covers only the copying of the pointer, so neither the key lookup nor the
            // request holds it. The copy keeps the source alive if set_provider_keys replaces it
            // meanwhile.
            std::lock_guard lock(mutex_);
            keys = keys_;
        }
        // With an empty key the header is left out altogether, not sent blank.
        if (auto key = keys->provider_key(); !key.empty()) init.headers.emplace_back("X-Venice-Api-Key", key);
    }
    init.body = core::json_text(json(request));
    init.feature = "ai.batch-analyze-images";
    auto response = service_.service_fetch("/api/ai?op=batch-analyze-images", std::move(init), cancel);
    json body = core::parse_json(response.body);
    // The status is checked before the body's form. A 502 with an HTML page thus gives "API error:
    // 502" and not a parse failure. A usable `message` must be a non-empty string; without one
    // service_message stays empty, which lets callers tell the two cases apart.
    if (!response.ok()) {
        if (body.is_object())
            if (auto it = body.find("message"); it != body.end() && it->is_string() && !it->get<std::string>().empty())
                throw ServiceStatusError(response.status, it->get<std::string>(), it->get<std::string>());
        throw ServiceStatusError(response.status, std::nullopt, "API error: " + std::to_string(response.status));
    }
    if (body.is_discarded() || !body.is_object()) throw UserError("Failed to parse response from server");
    return body;
}

json AiClient::list_service_models(const core::CancellationToken& cancel) {
    ServiceFetchInit init;
    init.method = "GET";
    init.headers = {{"Content-Type", "application/json"}};
    init.feature = "models.service-list";
    auto response = service_.service_fetch("/api/models", std::move(init), cancel);
    // A refusal or an odd body yields an empty list, but what service_fetch throws is passed on,
    // so callers can tell an unreachable service from one with no list.
    if (!response.ok()) return json::array();
    json body = core::parse_json(response.body);
    // Compared as JSON values, so only a real boolean true passes; the string "true" or the number
    // 1 does not.
    if (!body.is_object() || body.value("ok", json(false)) != json(true)) return json::array();
    auto data = body.find("data");
    return data != body.end() && data->is_array() ? *data : json::array();
}

}  // namespace kelvra::ai
