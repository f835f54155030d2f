#pragma once
#include <map>
#include <string>

namespace kelvra::server {

// Decides whether a request to the loopback server may proceed. Browser mode binds 127.0.0.1 only,
// but any page the user visits can still send requests to loopback ports, so every request must
// prove it came from the page we opened: a per-run secret, a loopback Host (against DNS
// rebinding) and, for state-changing requests, our own Origin.
class AccessGuard {
public:
    AccessGuard(std::string token, int port);

    enum class Verdict {
        Allow,
        AllowAndSetCookie,  // the URL carried the token: trade it for the cookie
        Unauthorized,       // 401, empty body
        Forbidden,          // 403, empty body
    };

    // `headers` with lower-case names; `query_token` is the value of ?token= or empty.
    Verdict check(const std::string& method, const std::map<std::string, std::string>& headers,
                  const std::string& query_token) const;

    const std::string& token() const { return token_; }
    std::string cookie_header() const;  // Set-Cookie value
    std::string url() const;            // the address to print, with the token

    static constexpr const char* kCookieName = "kelvra_session";

private:
    bool token_matches(const std::string& candidate) const;
    std::string token_;
    int port_;
};

}  // namespace kelvra::server
