#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancellation.h"
#include "core/user_error.h"

namespace kelvra::ai {

class EgressJournal;
struct EgressEntry;

// What the AI client sends and gets back (the router's own request and answer types are
// host_bridge::HttpRequest and HttpResponse).
struct ClientRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string feature;            // who asked, for the egress journal
    bool with_credentials = false;  // send and keep the service's cookies (memory only)
    // Told the request's egress journal entry once it is written (not for a request that never
    // left), before the call returns or throws.
    std::function<void(const EgressEntry&)> on_journaled;
};

struct ClientResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
    std::string body;                                          // empty when streamed
    std::string header(std::string_view lower_name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

// The request could not be completed: no connection, or the transfer broke off. what() is the
// text for the user; detail() is curl's account, for the log.
class NetworkError : public UserError {
public:
    NetworkError(std::string detail, bool response_started);
    const std::string& detail() const { return detail_; }
    // True when a response head had arrived before the transfer broke off.
    bool response_started() const { return response_started_; }

private:
    std::string detail_;
    bool response_started_;
};

inline constexpr const char* kNetworkErrorMessage =
    "Network error. Please check your internet connection and try again.";

// How long a connection may take to open.
inline constexpr std::chrono::seconds kConnectTimeout{30};
// A transfer that moves less than a byte a second for this long has stalled and ends. Long enough
// for a model that thinks before its first token.
inline constexpr std::chrono::seconds kStallTime{120};
// The most a body read whole may hold (model lists, JSON answers); streamed bodies are bounded by
// their reader (SseParser).
inline constexpr std::size_t kMaxResponseBytes = 32 << 20;

// The host of `url` with its port when one is given, as the egress journal names destinations
// ("" when it is not a URL).
std::string destination_host(const std::string& url);

struct HttpLimits {
    std::chrono::milliseconds connect_timeout = kConnectTimeout;
    std::chrono::seconds stall_time = kStallTime;
    std::size_t max_body_bytes = kMaxResponseBytes;
};

// The one way out of the engine: every outbound HTTP request goes through here and leaves an
// entry in the egress journal. Requests block the calling thread until they end; cancelling the
// token stops the transfer at once (the connection is dropped) and the call throws
// core::Cancelled. A connection that does not open, a transfer that stalls and a body past the
// limit fail as network errors; there is no overall time-out and no retry: callers decide.
class HttpClient {
public:
    using Limits = HttpLimits;
    explicit HttpClient(EgressJournal& journal, Limits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Reads the whole body.
    ClientResponse send(const ClientRequest& request, const core::CancellationToken& cancel);

    // Hands the body to `on_body(status, bytes)` piece by piece as it arrives; `on_body`
    // returning false stops reading (not an error). The returned response has no body.
    using BodySink = std::function<bool(int status, std::string_view bytes)>;
    ClientResponse stream(const ClientRequest& request, const core::CancellationToken& cancel, const BodySink& on_body);

    // Forgets every cookie of the jar (the data wipe).
    void clear_cookies();

private:
    struct Shared;
    EgressJournal& journal_;
    Limits limits_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace kelvra::ai
