#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "core/cancellation.h"

namespace kelvra::ai {

class ServiceClient;
struct EgressEntry;

struct StreamResult {
    std::string answer;
    std::vector<int> cited_pages;
    std::optional<std::int64_t> tokens_in;
    std::optional<std::int64_t> tokens_out;
};

struct StreamCallbacks {
    std::function<void(const std::string& token)> on_token;
    std::function<void(const StreamResult& result)> on_complete;
    std::function<void(const std::string& message)> on_error;
    // The request's egress journal entry, once the transfer has ended (before on_error; after
    // on_complete, which arrives while the body is still being read).
    std::function<void(const EgressEntry& entry)> on_egress;
};

// `streamChat`: POSTs the request to "/api/ai?op=chat-stream" and reads the answer as
// server-sent events, calling back on the calling thread as they arrive. Every failure is
// reported once through on_error with the text for the user; nothing is thrown. Cancelling
// `cancel` ends the stream silently: no callback runs after it.
void stream_chat(ServiceClient& service, const StreamChatRequest& request, const StreamCallbacks& callbacks,
                 const core::CancellationToken& cancel);

// The text for a stream that the service refused to start. A 429 names the wait of `retry_after`
// (whole seconds, 1..3599) or else the one `body_message` names, when there is one.
std::string stream_start_failure_message(int status, const std::string& body_message,
                                         const std::string& retry_after);

inline constexpr const char* kStreamInterrupted =
    "The response was interrupted before completing. This usually means the connection timed out. Please try again.";
inline constexpr const char* kStreamNoResponse =
    "The AI service did not return a response. The request may have timed out. Please try again.";

}  // namespace kelvra::ai
