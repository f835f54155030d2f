#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <mutex>
#include <string>
#include <thread>

#include "ai/ai_requests.h"

namespace kelvra::core {
class EventBus;
}

namespace kelvra::ai {

class AiClient;
struct StreamResult;

// Streams started by the view. Each runs on a thread of its own and reaches the view as
// events on the bus, all carrying `streamId`:
//   "kelvra:ai-stream-token"    {streamId, token}
//   "kelvra:ai-stream-complete" {streamId, answer, citedPages, tokensIn, tokensOut}
//   "kelvra:ai-stream-error"    {streamId, message}
// A cancelled stream ends silently: once cancel() returns, no event of it follows. Streams started
// `with_egress` add `egress` to their complete and error events.
class ChatStreams {
public:
    static constexpr const char* kTokenEvent = "kelvra:ai-stream-token";
    static constexpr const char* kCompleteEvent = "kelvra:ai-stream-complete";
    static constexpr const char* kErrorEvent = "kelvra:ai-stream-error";

    ChatStreams(AiClient& client, core::EventBus& events);
    ~ChatStreams();  // cancels every stream and waits for its thread
    ChatStreams(const ChatStreams&) = delete;
    ChatStreams& operator=(const ChatStreams&) = delete;

    // Runs on the stream's thread when it completes, before the complete event leaves, and not
    // after a cancel: what it adds to `payload` reaches the view with the answer.
    using OnComplete = std::function<void(const StreamResult& result, nlohmann::json& payload)>;

    // The stream id. `with_egress`: the complete and error events wait for the end of the
    // transfer and carry `egress`, the request's egress journal entry (null when none was written).
    std::string start(StreamChatRequest request, OnComplete on_complete = {}, bool with_egress = false);
    bool cancel(const std::string& stream_id);
    // Whether the stream is still producing (false for an unknown, ended or cancelled one, and
    // from the moment its complete or error event goes out).
    bool running(const std::string& stream_id);
    void cancel_all();

private:
    struct Stream;
    using Publish = std::function<void(const char* name, nlohmann::json payload)>;
    void run(Stream& stream, const Publish& publish, const StreamChatRequest& request, const OnComplete& on_complete);
    void run_with_egress(Stream& stream, const Publish& publish, const StreamChatRequest& request,
                         const OnComplete& on_complete);
    // Runs the hook and publishes the complete event under one hold of the publish lock.
    void complete(Stream& stream, const StreamResult& result, nlohmann::json payload, const OnComplete& on_complete);
    void reap_locked();
    std::shared_ptr<Stream> unfinished(const std::string& stream_id);  // null: unknown or ended

    AiClient& client_;
    core::EventBus& events_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Stream>> streams_;
};

}  // namespace kelvra::ai
