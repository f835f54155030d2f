#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ai/ai_requests.h"

namespace kelvra::core {
class EventBus;
}

namespace kelvra::ai {

class AiClient;

// Streams started by the view. Each runs on a thread of its own and reaches the view as
// events on the bus, all carrying `streamId`:
//   "kelvra:ai-stream-token"    {streamId, token}
//   "kelvra:ai-stream-complete" {streamId, answer, citedPages, tokensIn, tokensOut}
//   "kelvra:ai-stream-error"    {streamId, message}
// A cancelled stream ends silently: once cancel() returns, no event of it follows.
class ChatStreams {
public:
    static constexpr const char* kTokenEvent = "kelvra:ai-stream-token";
    static constexpr const char* kCompleteEvent = "kelvra:ai-stream-complete";
    static constexpr const char* kErrorEvent = "kelvra:ai-stream-error";

    ChatStreams(AiClient& client, core::EventBus& events);
    ~ChatStreams();  // cancels every stream and waits for its thread
    ChatStreams(const ChatStreams&) = delete;
    ChatStreams& operator=(const ChatStreams&) = delete;

    std::string start(StreamChatRequest request);  // the stream id
    bool cancel(const std::string& stream_id);
    void cancel_all();

private:
    struct Stream;
    void reap_locked();

    AiClient& client_;
    core::EventBus& events_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Stream>> streams_;
};

}  // namespace kelvra::ai
