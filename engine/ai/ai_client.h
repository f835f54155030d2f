#pragma once
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "ai/ai_requests.h"
#include "ai/provider_key_source.h"
#include "ai/request_queue.h"
#include "ai/stream_chat.h"
#include "core/user_error.h"

namespace kelvra::ai {

class ServiceClient;

// Who asks for a batch image analysis: only the image scan view may send the user's own
// provider key.
enum class ImageAnalysisCaller { ImageScanView, Ocr };

// A service answer that was not a success: its status, and the body's `message` when it had one.
class ServiceStatusError : public UserError {
public:
    ServiceStatusError(int status, std::optional<std::string> service_message, const std::string& text)
        : UserError(text), status(status), service_message(std::move(service_message)) {}
    int status;
    std::optional<std::string> service_message;
};

// The typed operations of the AI service. Queued ones return the eventual envelope `data`
// (or fail with the user-facing text); the direct ones block the calling thread.
class AiClient {
public:
    AiClient(ServiceClient& service, RequestQueue& queue,
             std::shared_ptr<const ProviderKeySource> keys = std::make_shared<NoProviderKey>());

    void set_provider_keys(std::shared_ptr<const ProviderKeySource> keys);
    RequestQueue& queue() { return queue_; }
    ServiceClient& service() { return service_; }

    // Key chat:<fileHash>:<mode>; priority 10 and abortPrevious for "qa", else 5.
    RequestQueue::Result ask_document(const AskDocumentRequest& request);
    // Key vision:<fileHash>, priority 10, abortPrevious. Never fails: yields {ok: true, data}
    // or {ok: false, data: {answer: ""}, message}. Blocks until settled.
    nlohmann::json ask_vision(const AskVisionRequest& request);
    // Key extract-figure:<fileHash>:<page>:<model>, priority 5.
    RequestQueue::Result extract_figure(const ExtractFigureRequest& request);
    // Key extract-table:<fileHash>:<page>, priority 5.
    RequestQueue::Result extract_table(const ExtractTableRequest& request);
    // Key classify:<first 100 characters of the sample>, priority 3.
    RequestQueue::Result classify_document(const std::string& sample_text);
    // Key detect-pii:<fileHash>:<page of the first chunk, or 0>, priority 8.
    RequestQueue::Result detect_pii(const DetectPiiRequest& request);

    // Outside the queue.
    void stream_chat(const StreamChatRequest& request, const StreamCallbacks& callbacks,
                     const core::CancellationToken& cancel);
    // The body's top level (`results`, `statistics`); a refused request throws ServiceStatusError
    // (the body's message, else "API error: <status>").
    nlohmann::json analyze_images(const AnalyzeImagesRequest& request, ImageAnalysisCaller caller,
                                  const core::CancellationToken& cancel);
    // The service's copy of the model list: its `data` when the answer is 2xx with `ok` true,
    // else an empty array. Throws NetworkError when the service cannot be reached.
    nlohmann::json list_service_models(const core::CancellationToken& cancel);

private:
    RequestQueue::Result post(const std::string& key, int priority, bool abort_previous, const char* path,
                              const char* feature, nlohmann::json body);

    ServiceClient& service_;
    RequestQueue& queue_;
    std::mutex mutex_;
    std::shared_ptr<const ProviderKeySource> keys_;
};

}  // namespace kelvra::ai
