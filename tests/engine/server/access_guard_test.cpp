// Browser mode: which requests the loopback server lets through.
#include <gtest/gtest.h>

#include "server/access_guard.h"

using kelvra::server::AccessGuard;
using V = AccessGuard::Verdict;

// Pins the verdict for single requests: the Host must be a loopback name with the guard's port,
// and the token must match in full, from the cookie or the URL. A foreign or null Origin blocks a
// POST but not a GET. A token in the URL also asks for the cookie to be set, so later requests can
// do without it there.
TEST(AccessGuard, RequestsMustProveTheyComeFromOurPage) {
    const std::string token(64, 'a');
    AccessGuard guard(token, 4321);
    // Another cookie comes first, so the guard has to find its own by name within the header.
    const std::string cookie = "theme=x; kelvra_session=" + token;
    struct Case {
        const char* what;
        std::string method;
        std::map<std::string, std::string> headers;
        // The token from the URL arrives already extracted; empty means there was none.
        std::string query_token;
        V verdict;
    } cases[] = {
        {"no token at all", "GET", {{"host", "127.0.0.1:4321"}}, "", V::Unauthorized},
        {"wrong token", "GET", {{"host", "127.0.0.1:4321"}}, std::string(64, 'b'), V::Unauthorized},
        {"token prefix", "GET", {{"host", "127.0.0.1:4321"}, {"cookie", "kelvra_session=aaaa"}}, "", V::Unauthorized},
        {"token in the URL", "GET", {{"host", "127.0.0.1:4321"}}, token, V::AllowAndSetCookie},
        {"cookie", "GET", {{"host", "localhost:4321"}, {"cookie", cookie}}, "", V::Allow},
        {"rebinding host", "GET", {{"host", "evil.example:4321"}, {"cookie", cookie}}, "", V::Forbidden},
        {"other port", "GET", {{"host", "127.0.0.1:80"}, {"cookie", cookie}}, "", V::Forbidden},
        {"no host", "GET", {{"cookie", cookie}}, "", V::Forbidden},
        {"own origin POST", "POST", {{"host", "127.0.0.1:4321"}, {"cookie", cookie}, {"origin", "http://127.0.0.1:4321"}}, "", V::Allow},
        {"foreign origin POST", "POST", {{"host", "127.0.0.1:4321"}, {"cookie", cookie}, {"origin", "https://evil.example"}}, "", V::Forbidden},
        {"null origin POST", "POST", {{"host", "127.0.0.1:4321"}, {"cookie", cookie}, {"origin", "null"}}, "", V::Forbidden},
        {"foreign origin GET", "GET", {{"host", "127.0.0.1:4321"}, {"cookie", cookie}, {"origin", "https://evil.example"}}, "", V::Allow},
    };
    for (const auto& c : cases) EXPECT_EQ(guard.check(c.method, c.headers, c.query_token), c.verdict) << c.what;
}

TEST(AccessGuard, CookieAndAddress) {
    // A short token and another port show that both values are built into the results.
    AccessGuard guard("abc", 5000);
    EXPECT_EQ(guard.cookie_header(), "kelvra_session=abc; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(guard.url(), "http://127.0.0.1:5000/?token=abc");
}
