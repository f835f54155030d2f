#pragma once
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ai/http_client.h"
#include "ai/session_token_provider.h"

namespace kelvra::ai {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ServiceFetchInit {
    std::string method = "GET";
    Headers headers;
    std::string body;
    std::string feature;            // for the egress journal
    bool with_credentials = false;  // the service's cookies go along
    std::function<void(const EgressEntry&)> on_journaled;  // see ClientRequest
};

// The maker's AI service: its base address, the sign-in token, the JSON envelope and the
// mapping of its failures to the texts the user sees.
class ServiceClient {
public:
    ServiceClient(HttpClient& http, std::string base_url,
                  std::shared_ptr<const SessionTokenProvider> session = std::make_shared<NoSession>());

    void set_session(std::shared_ptr<const SessionTokenProvider> session);
    const std::string& base_url() const { return base_url_; }
    HttpClient& http() { return http_; }

    // `serviceFetch`: base URL + path with the caller's method, headers and body; adds
    // "Authorization: Bearer <token>" when a session exists and the caller set none.
    ClientResponse service_fetch(const std::string& path, ServiceFetchInit init, const core::CancellationToken& cancel);
    ClientResponse service_stream(const std::string& path, ServiceFetchInit init, const core::CancellationToken& cancel,
                                const HttpClient::BodySink& on_body);

    // `postServiceJson`: POST with the correlation id and credentials; yields the envelope's
    // `data` or throws UserError with the text for the user (core::Cancelled when cancelled,
    // NetworkError when the service cannot be reached).
    nlohmann::json post_service_json(const std::string& path, const nlohmann::json& body,
                                     const core::CancellationToken& cancel, const std::string& feature);

    // The headers of every JSON POST: content type and a fresh correlation id.
    static Headers json_post_headers();

private:
    void add_authorization(Headers& headers) const;

    HttpClient& http_;
    std::string base_url_;
    mutable std::mutex mutex_;
    std::shared_ptr<const SessionTokenProvider> session_;
};

// "c_" followed by eleven random lower-case base-36 digits.
std::string new_correlation_id();

// The user-facing text for a failed JSON operation, from the HTTP status and the envelope
// (its `error`, else `code`, and its `message`).
std::string service_error_message(int status, const nlohmann::json& envelope);

}  // namespace kelvra::ai
