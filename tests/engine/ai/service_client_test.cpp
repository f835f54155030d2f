// The JSON envelope, the failure table and the headers of every JSON operation, over HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "ai_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

namespace {

// A session whose token never changes, so the header sent can be compared exactly.
struct FixedSession : ai::SessionTokenProvider {
    std::optional<std::string> access_token() const override { return "session-token-123"; }
};

// Scripts one reply, posts over HTTP and returns the text of the exception. A call that succeeds
// returns an empty string, which matches none of the expected messages, so a failure taken for a
// success shows up in the table.
std::string post_failure(AiWiring& w, FakeReply reply) {
    w.fake.script(FakeAiService::kChat, std::move(reply));
    try {
        w.service.post_service_json("/api/ai/chat", json{{"mode", "qa"}}, core::CancellationToken(), "test");
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

// The rows fix the precedence as well as the texts. The "error" field is read before "code", and a
// 402 status beats the code. A server message replaces the standard text for BAD_REQUEST, 402, 5xx
// and 429, but not for 401, where the user is only asked to sign in. Success needs both a 2xx
// status and "ok": true: either one alone gives the general text. A body that cannot be parsed
// gets the parse message whatever its status.
TEST(ServiceClient, FailuresMapToTheUserFacingTexts) {
    AiWiring w;
    struct Case {
        const char* what;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"BAD_REQUEST without message", FakeReply::json({{"ok", false}, {"code", "BAD_REQUEST"}}),
         "Invalid request. Please try again."},
        {"BAD_REQUEST with message", FakeReply::json({{"ok", false}, {"code", "BAD_REQUEST"}, {"message", "Question too long"}}),
         "Question too long"},
        {"error wins over code", FakeReply::json({{"ok", false}, {"error", "BAD_REQUEST"}, {"code", "UPSTREAM_ERROR"}}),
         "Invalid request. Please try again."},
        {"401 ignores the message", FakeReply::json({{"ok", false}, {"message", "JWT expired at 12:00"}}, 401),
         "Please sign in to continue."},
        {"402 without message", FakeReply::json({{"ok", false}}, 402),
         "AI service temporarily unavailable. Available again at 7:00 PM EST."},
        {"balance code on 200 with message",
         FakeReply::json({{"ok", false}, {"code", "BALANCE_EXHAUSTED"}, {"message", "Credit renews at 9"}}), "Credit renews at 9"},
        {"5xx without message", FakeReply::json({{"ok", false}}, 503), "Service is temporarily unavailable. Please try again."},
        {"5xx with message", FakeReply::json({{"ok", false}, {"message", "Upstream overloaded"}}, 500), "Upstream overloaded"},
        {"402 wins over the code", FakeReply::json({{"ok", false}, {"code", "UPSTREAM_ERROR"}}, 402),
         "AI service temporarily unavailable. Available again at 7:00 PM EST."},
        {"UPSTREAM_ERROR", FakeReply::json({{"ok", false}, {"code", "UPSTREAM_ERROR"}}), "AI service is temporarily unavailable."},
        {"429 falls to the last row", FakeReply::json({{"ok", false}}, 429), "Something went wrong. Please try again."},
        {"429 with message", FakeReply::json({{"ok", false}, {"message", "Slow down"}}, 429), "Slow down"},
        {"2xx without ok", FakeReply::json({{"data", {{"answer", "hi"}}}}), "Something went wrong. Please try again."},
        {"ok true on a 4xx", FakeReply::json({{"ok", true}, {"data", json::object()}}, 404),
         "Something went wrong. Please try again."},
        {"HTML error page", FakeReply::text("<html><body>502 Bad Gateway</body></html>", "text/html", 502),
         "Failed to parse response from server"},
        {"HTML on 200", FakeReply::text("<!doctype html><p>maintenance</p>", "text/html", 200),
         "Failed to parse response from server"},
        {"empty body", FakeReply::text("", "application/json", 200), "Failed to parse response from server"},
        // Copying or printing a tree this deep would overflow the stack; it is refused unread.
        {"nested beyond the limit",
         FakeReply::text("{\"ok\": true, \"data\": " + std::string(300000, '[') + std::string(300000, ']') + "}",
                         "application/json", 200),
         "Failed to parse response from server"},
    };
    // The reply is copied into each call, and all rows share one client and one fake service. The
    // row's label is printed on a mismatch because several rows expect the same text.
    for (auto& c : cases) EXPECT_EQ(post_failure(w, c.reply), c.message) << c.what;
}

TEST(ServiceClient, SuccessYieldsDataAndSendsTheJsonHeaders) {
    AiWiring w;
    w.fake.script(FakeAiService::kChat, FakeReply::json({{"ok", true}, {"data", {{"answer", "42"}}}, {"meta", {{"x", 1}}}}));
    // Only the contents of "data" come back; "ok" and "meta" are dropped.
    auto data = w.service.post_service_json("/api/ai/chat", json{{"question", "why?"}}, core::CancellationToken(), "ai.chat");
    EXPECT_EQ(data, (json{{"answer", "42"}}));

    // The session is set between two calls on the same client, so the first request shows the
    // headers without a session and the second those with one.
    w.service.set_session(std::make_shared<FixedSession>());
    w.service.post_service_json("/api/ai/chat", json::object(), core::CancellationToken(), "ai.chat");

    auto sent = w.fake.requests(FakeAiService::kChat);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].headers["content-type"], "application/json");
    EXPECT_EQ(sent[0].json_body(), (json{{"question", "why?"}}));
    // Counting the header tells a missing one from one sent empty.
    EXPECT_EQ(sent[0].headers.count("authorization"), 0u) << "no session, no header";
    EXPECT_EQ(sent[1].headers["authorization"], "Bearer session-token-123");
    // The pattern must match the whole value: "c_" and eleven digits or lower-case letters, 13
    // characters in all.
    std::regex id("c_[0-9a-z]{11}");
    EXPECT_TRUE(std::regex_match(sent[0].headers["x-correlation-id"], id)) << sent[0].headers["x-correlation-id"];
    // The id belongs to one request, not to the client, so two calls in a row must differ.
    EXPECT_NE(sent[0].headers["x-correlation-id"], sent[1].headers["x-correlation-id"]);
}

TEST(ServiceClient, CallerAuthorizationIsKeptAndUnreachableServiceIsANetworkError) {
    AiWiring w;
    // A session token is available here, so there is a real choice between it and the caller's own
    // header.
    w.service.set_session(std::make_shared<FixedSession>());
    ai::ServiceFetchInit init;
    init.headers = {{"authorization", "Bearer caller-own"}};
    init.feature = "test";
    w.service.service_fetch("/api/models", init, core::CancellationToken());
    // The caller's value stands alone: the session token neither replaces it nor is added to it.
    EXPECT_EQ(w.fake.requests().at(0).headers["authorization"], "Bearer caller-own");

    // A second client on the same HTTP layer, pointed at a local port where the connection fails.
    ai::ServiceClient nowhere(w.http, "http://127.0.0.1:" + std::to_string(closed_port()));
    try {
        nowhere.post_service_json("/api/ai/chat", json::object(), core::CancellationToken(), "ai.chat");
        // Reached only if the call returns normally. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "expected a network error";
    } catch (const ai::NetworkError& e) {
        EXPECT_STREQ(e.what(), "Network error. Please check your internet connection and try again.");
        // The connection failed before any answer arrived. The error carries this apart from its
        // text, so a caller can tell it from a response that broke off midway.
        EXPECT_FALSE(e.response_started());
    }
}
