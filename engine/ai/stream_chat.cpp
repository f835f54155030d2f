/*
 * Runs one streamed chat request from start to finish and reports it through callbacks. The body
 * sink feeds bytes to the SSE parser, passes tokens and the final answer on at once, and only
 * notes failures in local variables. After the transfer those variables and the response status
 * decide on at most one error message, which goes to on_error at the end. Cancellation ends the
 * call without an error callback.
 */
#include "ai/stream_chat.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ai/ai_error.h"
#include "ai/http_client.h"
#include "ai/service_client.h"
#include "ai/sse_parser.h"
#include "core/json_text.h"
#include "core/log.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {
constexpr const char* kTag = "streamingClient";
// The most of a refused start's body kept for its message.
constexpr std::size_t kMaxRefusalBytes = 64 * 1024;

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts any JSON number and drops a fraction, so 12.7 gives 12. A missing or non-numeric field
// gives no value, which keeps it distinct from a count of 0.
std::optional<std::int64_t> integer_field(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Reads each field on its own, so a missing or mistyped one leaves its default and the rest
// survive. In citedPages, [3, "4", 5.5] yields just 3. Data that is not an object gives an empty
// result, because find() then returns end().
StreamResult result_from(const json& data) {
    StreamResult r;
    if (auto it = data.find("answer"); it != data.end() && it->is_string()) r.answer = it->get<std::string>();
    if (auto it = data.find("citedPages"); it != data.end() && it->is_array())
        for (const auto& p : *it)
            if (p.is_number_integer()) r.cited_pages.push_back(p.get<int>());
    r.tokens_in = integer_field(data, "tokensIn");
    r.tokens_out = integer_field(data, "tokensOut");
    return r;
}

// What an "error" event or a failed start carries as `message`.
std::string message_of(const json& j, const std::string& fallback) {
    if (j.is_object())
        if (auto it = j.find("message"); it != j.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    return fallback;
}
}  // namespace

// Chooses the text for a start that was refused with a non-2xx status. Only a 400 and statuses
// without a rule of their own show the service's message; for a 429 it is merely searched for a
// wait. If 30 seconds are found, the text says "Please wait 30 seconds".
std::string stream_start_failure_message(int status, const std::string& body_message,
                                         const std::string& retry_after) {
    if (status == 429) {
        // The wait the service names (its header first, else its message) goes into the text, where
        // the panel's classifier finds it and counts down.
        auto wait = retry_after_seconds(retry_after);
        if (!wait) wait = parse_wait_time_seconds(body_message);
        return wait ? "Rate limit exceeded. Please wait " + std::to_string(*wait) + " seconds before trying again."
                    : "Rate limit exceeded. Please wait a moment before trying again.";
    }
    if (status == 402) return "AI service temporarily unavailable due to balance exhaustion.";
    if (status == 400) return "Invalid request: " + body_message;
    if (status >= 500) return "AI service temporarily unavailable. Please try again in a moment.";
    if (status == 401 || status == 403) return "Authentication error. Please sign in again.";
    return body_message;
}

void stream_chat(ServiceClient& service, const StreamChatRequest& request, const StreamCallbacks& callbacks,
                 const core::CancellationToken& cancel) {
    SseParser parser;
    bool saw_token = false;
    bool completed = false;
    std::optional<std::string> failure;  // from an "error" event
    std::string refused_body;            // the body of a non-2xx answer

    // Runs inside the transfer: nothing may escape into curl.
    auto on_body = [&](int status, std::string_view bytes) -> bool {
        // A refusal's body is not an event stream, so it bypasses the parser and is collected for
        // the message built after the transfer.
        if (status < 200 || status >= 300) {
            // Only its message is read: the rest of a long refusal is not kept.
            refused_body.append(bytes.substr(0, kMaxRefusalBytes - std::min(kMaxRefusalBytes, refused_body.size())));
            return true;
        }
        auto events = parser.feed(bytes);
        if (parser.overflowed()) core::log_tagged(kTag, "An event outgrew the limit; the stream is dropped");
        // Events completed before an overflow are still delivered; the return value below then
        // ends the stream.
        for (auto& event : events) {
            json data = core::parse_json(event.data);
            if (data.is_discarded()) {
                core::log_tagged(kTag, "Failed to parse event: " + event.type);
                continue;
            }
            // Checked for each event, since one read can complete several and a cancellation may
            // come between two callbacks.
            if (cancel.cancelled()) return false;
            try {
                if (event.type == "start") {
                    // carries the service's correlation id; nothing to do
                } else if (event.type == "token") {
                    // Set even when the token is empty or missing: it records that the answer had
                    // begun, which later selects the "interrupted" message over "no response".
                    saw_token = true;
                    auto it = data.find("token");
                    if (it != data.end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
                        callbacks.on_token)
                        callbacks.on_token(it->get<std::string>());
                } else if (event.type == "complete") {
                    // Set before the callback, so an exception thrown by on_complete is logged but
                    // does not turn a finished answer into an interrupted one.
                    completed = true;
                    if (callbacks.on_complete) callbacks.on_complete(result_from(data));
                } else if (event.type == "error") {
                    // Kept instead of reported here, so on_error is called from one place, after
                    // the transfer.
                    failure = message_of(data, "Stream error");
                    return false;
                } else {
                    core::log_tagged(kTag, "Unknown event type: " + event.type);
                }
            } catch (const std::exception& e) {
                // One failing callback does not stop the stream; the loop goes on with the next
                // event.
                core::log_tagged(kTag, std::string("Stream callback failed: ") + e.what());
            }
        }
        return !parser.overflowed();
    };

    std::string error_message;
    try {
        ServiceFetchInit init;
        init.method = "POST";
        init.headers = ServiceClient::json_post_headers();
        init.body = core::json_text(json(request));
        init.feature = "ai.chat-stream";
        init.with_credentials = true;
        init.on_journaled = callbacks.on_egress;
        ClientResponse response;
        bool broke_off = false;
        try {
            response = service.service_stream("/api/ai?op=chat-stream", std::move(init), cancel, on_body);
        } catch (const NetworkError& e) {
            // A stream that breaks off after it began has ended early, like one the service
            // closed: report it as an interrupted answer. Before that, it is a network failure.
            if (!e.response_started() || !refused_body.empty()) throw;
            core::log_tagged(kTag, "Stream ended early: " + e.detail());
            // No response was assigned in this case, so its status must not be consulted below.
            broke_off = true;
        }
        if (cancel.cancelled()) return;
        // The order sets precedence: a refused start, then the service's own error event, then a
        // missing "complete". A stream that breaks off after "complete" matches none of them and
        // counts as a success.
        if (!broke_off && !response.ok()) {
            json body = core::parse_json(refused_body);
            error_message = stream_start_failure_message(response.status, message_of(body, "Failed to start stream"),
                                                         response.header("retry-after"));
        } else if (failure) {
            error_message = *failure;
        } else if (!completed) {
            error_message = saw_token ? kStreamInterrupted : kStreamNoResponse;
        }
    } catch (const core::Cancelled&) {
        return;
    } catch (const NetworkError& e) {
        core::log_tagged(kTag, "Network failure: " + e.detail());
        error_message = kNetworkErrorMessage;
    } catch (const UserError& e) {
        error_message = e.what();
    } catch (const std::exception& e) {
        // Lower-cased so that "Failed to fetch" and "Network" match as well. Other exception texts
        // are replaced by a general message and not shown to the user.
        auto text = lower(e.what());
        error_message = text.find("failed to fetch") != std::string::npos || text.find("network") != std::string::npos
                            ? kNetworkErrorMessage
                            : "Unknown streaming error. Please try again.";
    }
    // An empty message means success. The token is read again because a cancellation may have
    // arrived while the message was being chosen.
    if (error_message.empty() || cancel.cancelled()) return;
    core::log_tagged(kTag, "Stream error: " + error_message);
    if (callbacks.on_error) {
        // An exception from on_error is logged here, so it does not reach the caller of
        // stream_chat().
        try {
            callbacks.on_error(error_message);
        } catch (const std::exception& e) {
            core::log_tagged(kTag, std::string("Stream callback failed: ") + e.what());
        }
    }
}

}  // namespace kelvra::ai
