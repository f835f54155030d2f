/*
 * Tests a request in a fixed order: the Host header, then the secret from the cookie or the query,
 * then the Origin for methods other than GET and HEAD. The first test that fails decides the
 * verdict. cookie_header() and url() hand out the same secret that check() expects back.
 */
#include "server/access_guard.h"

#include <openssl/crypto.h>

namespace kelvra::server {

AccessGuard::AccessGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

bool AccessGuard::token_matches(const std::string& candidate) const {
    // The sizes must agree first, since CRYPTO_memcmp reads the same number of bytes from both
    // buffers. Its running time does not depend on where they differ.
    return candidate.size() == token_.size() &&
           CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

namespace {
std::string header(const std::map<std::string, std::string>& h, const char* name) {
    auto it = h.find(name);
    return it == h.end() ? std::string() : it->second;
}

std::string cookie_value(const std::string& cookies, const std::string& name) {
    std::size_t pos = 0;
    while (pos < cookies.size()) {
        auto end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        auto part = cookies.substr(pos, end - pos);
        auto first = part.find_first_not_of(' ');
        if (first != std::string::npos) part = part.substr(first);
        // In "a=1; kelvra_session=ab" the second part loses its leading space and yields "ab".
        // Including "=" in the prefix keeps a longer name such as kelvra_session2 from matching;
        // the first match wins.
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}
}  // namespace

AccessGuard::Verdict AccessGuard::check(const std::string& method,
                                        const std::map<std::string, std::string>& headers,
                                        const std::string& query_token) const {
    const std::string port = std::to_string(port_);
    const std::string host = header(headers, "host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return Verdict::Forbidden;

    bool via_cookie = token_matches(cookie_value(header(headers, "cookie"), kCookieName));
    // The query counts only when the cookie does not match, so a request with both valid gets no
    // new cookie.
    bool via_query = !via_cookie && token_matches(query_token);
    if (!via_cookie && !via_query) return Verdict::Unauthorized;

    if (method != "GET" && method != "HEAD") {
        const std::string origin = header(headers, "origin");
        // Fetches from our own page send our origin; a missing Origin comes from non-browser
        // clients, which already had to present the secret.
        if (!origin.empty() && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
            return Verdict::Forbidden;
    }
    return via_query ? Verdict::AllowAndSetCookie : Verdict::Allow;
}

std::string AccessGuard::cookie_header() const {
    return std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AccessGuard::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

}  // namespace kelvra::server
