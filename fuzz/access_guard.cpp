// The browser-mode access check with fuzzed method, Host, Cookie, Origin and query token; the
// selector bytes sometimes put the real secret, host or origin in, so allowed paths are reached.
//
// Properties: a request is let through only with a loopback Host of our port and the secret (as
// our cookie or as ?token=); a state-changing one only without a foreign Origin; the token in the
// URL is traded for the cookie only when it was the URL that carried it.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_input.h"
#include "server/access_guard.h"

using kelvra::server::AccessGuard;
namespace fuzz = kelvra::fuzz;

namespace {

constexpr int kPort = 43117;
const std::string kToken = "3f9a6c1e5b7d2048a1c3e5f7092b4d6f8a0c2e4f6a8b0d2f4a6c8e0b2d4f6a8c";
const std::string kOwnHosts[] = {"127.0.0.1:43117", "localhost:43117"};
const std::string kOwnOrigins[] = {"http://127.0.0.1:43117", "http://localhost:43117"};

// A value that is sometimes one of ours, sometimes fuzzed.
std::string pick(fuzz::FuzzInput& in, const std::string (&ours)[2]) {
    switch (in.byte() % 4) {
    case 0: return ours[0];
    case 1: return ours[1];
    default: return in.text(64);
    }
}

// "kelvra_session=<secret>" as one whole cookie of the header.
bool carries_cookie(const std::string& header) {
    const std::string pair = std::string(AccessGuard::kCookieName) + "=" + kToken;
    for (auto at = header.find(pair); at != std::string::npos; at = header.find(pair, at + 1)) {
        const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
        const auto end = at + pair.size();
        if (starts && (end == header.size() || header[end] == ';')) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    const std::uint8_t m = in.byte();
    const std::string method = m < 4 ? kMethods[m] : in.text(8);
    std::map<std::string, std::string> headers;
    if (in.flag()) headers["host"] = pick(in, kOwnHosts);
    if (in.flag()) {
        std::string cookie = in.text(64);
        cookie += in.flag() ? std::string(AccessGuard::kCookieName) + "=" + kToken : in.text(80);
        cookie += in.text(64);
        headers["cookie"] = cookie;
    }
    if (in.flag()) headers["origin"] = pick(in, kOwnOrigins);
    const std::string query = in.flag() ? kToken : in.text(80);

    const AccessGuard guard(kToken, kPort);
    const auto verdict = guard.check(method, headers, query);
    if (verdict != AccessGuard::Verdict::Allow && verdict != AccessGuard::Verdict::AllowAndSetCookie) return 0;

    const std::string host = headers.count("host") ? headers["host"] : "";
    fuzz::check(host == kOwnHosts[0] || host == kOwnHosts[1], "let through with Host \"" + host + "\"");
    const bool by_cookie = carries_cookie(headers.count("cookie") ? headers["cookie"] : "");
    fuzz::check(by_cookie || query == kToken, "let through without the secret");
    if (verdict == AccessGuard::Verdict::AllowAndSetCookie)
        fuzz::check(query == kToken, "a cookie handed out without the token in the URL");
    if (method != "GET" && method != "HEAD") {
        const std::string origin = headers.count("origin") ? headers["origin"] : "";
        fuzz::check(origin.empty() || origin == kOwnOrigins[0] || origin == kOwnOrigins[1],
                    method + " let through from Origin \"" + origin + "\"");
    }
    return 0;
}
