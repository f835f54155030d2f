/*
 * Sends requests to the AI service and turns its JSON envelopes into data or user-facing errors.
 * post_service_json() builds a POST and passes it through service_fetch() to service_stream(),
 * where the URL and authorization are added and the HTTP client is called. The session provider
 * can be replaced while requests are being made, so mutex_ guards that pointer.
 */
#include "ai/service_client.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json_text.h"
#include "core/random.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {
std::string trim_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Compares without regard to case, as HTTP header names require. Both strings must end together,
// so a mere prefix does not match.
bool same_name(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}
}  // namespace

std::string new_correlation_id() { return "c_" + core::random_base36(11); }

// The order of the tests matters: a balance code wins even with a 500 status, and any other 5xx is
// answered before the remaining codes are looked at. A 401 ignores the service's message.
std::string service_error_message(int status, const json& envelope) {
    std::string code = core::string_member(envelope, "error");
    if (code.empty()) code = core::string_member(envelope, "code");
    std::string message = core::string_member(envelope, "message");
    auto or_default = [&](const char* fallback) { return message.empty() ? std::string(fallback) : message; };

    if (status == 402 || code == "BALANCE_EXHAUSTED")
        return or_default("AI service temporarily unavailable. Available again at 7:00 PM EST.");
    if (status >= 500) return or_default("Service is temporarily unavailable. Please try again.");
    if (status == 401) return "Please sign in to continue.";
    if (code == "UPSTREAM_ERROR") return or_default("AI service is temporarily unavailable.");
    if (code == "BAD_REQUEST") return or_default("Invalid request. Please try again.");
    return or_default("Something went wrong. Please try again.");
}

ServiceClient::ServiceClient(HttpClient& http, std::string base_url,
                             std::shared_ptr<const SessionTokenProvider> session)
    : http_(http), base_url_(trim_trailing_slashes(std::move(base_url))), session_(std::move(session)) {
    // session_ is never null, so add_authorization() can call it without a check; set_session()
    // keeps the same rule.
    if (!session_) session_ = std::make_shared<NoSession>();
}

void ServiceClient::set_session(std::shared_ptr<const SessionTokenProvider> session) {
    std::lock_guard lock(mutex_);
    session_ = session ? std::move(session) : std::make_shared<NoSession>();
}

void ServiceClient::add_authorization(Headers& headers) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, "Authorization")) return;
    std::shared_ptr<const SessionTokenProvider> session;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the provider alive if set_session() replaces it, and lets access_token()
        // run without holding the lock.
        session = session_;
    }
    if (auto token = session->access_token(); token && !token->empty())
        headers.emplace_back("Authorization", "Bearer " + *token);
}

ClientResponse ServiceClient::service_fetch(const std::string& path, ServiceFetchInit init,
                                          const core::CancellationToken& cancel) {
    // The null sink makes service_stream() choose a plain send, with the body left in the
    // response.
    return service_stream(path, std::move(init), cancel, nullptr);
}

ClientResponse ServiceClient::service_stream(const std::string& path, ServiceFetchInit init,
                                           const core::CancellationToken& cancel, const HttpClient::BodySink& on_body) {
    ClientRequest r;
    r.method = std::move(init.method);
    r.url = base_url_ + path;
    r.headers = std::move(init.headers);
    add_authorization(r.headers);
    r.body = std::move(init.body);
    r.feature = std::move(init.feature);
    r.with_credentials = init.with_credentials;
    r.on_journaled = std::move(init.on_journaled);
    return on_body ? http_.stream(r, cancel, on_body) : http_.send(r, cancel);
}

Headers ServiceClient::json_post_headers() {
    return {{"Content-Type", "application/json"}, {"X-Correlation-Id", new_correlation_id()}};
}

json ServiceClient::post_service_json(const std::string& path, const json& body, const core::CancellationToken& cancel,
                                      const std::string& feature) {
    ServiceFetchInit init;
    init.method = "POST";
    init.headers = json_post_headers();
    init.body = core::json_text(body);
    init.feature = feature;
    init.with_credentials = true;
    auto response = service_fetch(path, std::move(init), cancel);

    json envelope = core::parse_json(response.body);
    if (envelope.is_discarded()) throw UserError("Failed to parse response from server");
    // Only the boolean true counts as success: a missing `ok`, the number 1 or the string "true"
    // does not.
    bool ok = envelope.is_object() && envelope.value("ok", json(false)) == json(true);
    // Both the HTTP status and the envelope must report success, so a 200 with `ok` false still
    // throws.
    if (!response.ok() || !ok) throw UserError(service_error_message(response.status, envelope));
    auto data = envelope.find("data");
    // Success without `data` yields JSON null rather than an error. The envelope is known to be an
    // object by now.
    return data == envelope.end() ? json(nullptr) : *data;
}

}  // namespace kelvra::ai
