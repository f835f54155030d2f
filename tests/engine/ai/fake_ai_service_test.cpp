// The fake AI service as browser tests drive it over HTTP: what is scripted there reaches the
// engine's client as a real service's reply would, and the log shows what the client sent and
// whether it hung up on a stream.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ai/answer_references.h"
#include "ai/stream_chat.h"
#include "ai_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

namespace {

constexpr const char* kRateLimit = "Rate limit exceeded. Please wait 5 seconds before trying again.";
const std::vector<ai::ContextChunk> kChunks{
    {"2. Fees and Payment The Client will pay a fixed fee of USD 18,500 on signature. Invoices are due within "
     "thirty days.",
     3}};

struct Control {
    explicit Control(const FakeAiService& fake) : http("127.0.0.1", fake.port()) {}
    httplib::Client http;

    json post(const std::string& path, const json& body) {
        auto res = http.Post(path.c_str(), body.dump(), "application/json");
        EXPECT_TRUE(res) << path;
        return res ? json{{"status", res->status}, {"body", json::parse(res->body)}} : json();
    }
    json log() {
        auto res = http.Get("/__fake/log");
        EXPECT_TRUE(res && res->status == 200);
        return res ? json::parse(res->body) : json::array();
    }
};

struct Streamed {
    std::string text;
    std::optional<ai::StreamResult> complete;
    std::vector<std::string> errors;
};

Streamed stream(AiWiring& w, const std::string& question, const core::CancellationToken& cancel = {},
                std::function<void()> on_first_token = nullptr) {
    ai::StreamChatRequest r;
    r.question = question;
    r.model = "zai-org-glm-5";
    r.chunks = kChunks;
    Streamed s;
    ai::StreamCallbacks cb;
    cb.on_token = [&](const std::string& t) {
        if (s.text.empty() && on_first_token) on_first_token();
        s.text += t;
    };
    cb.on_complete = [&](const ai::StreamResult& result) { s.complete = result; };
    cb.on_error = [&](const std::string& m) { s.errors.push_back(m); };
    w.client.stream_chat(r, cb, cancel);
    return s;
}

ai::AskDocumentRequest summary_request() {
    ai::AskDocumentRequest r;
    r.file_hash = "h";
    r.mode = "summary";
    r.chunks = kChunks;
    r.model = "zai-org-glm-5";
    return r;
}

}  // namespace

TEST(FakeAiService, DefaultStreamQuotesTheMatchingSentenceAsAReferenceTheEngineParses) {
    AiWiring w;
    auto s = stream(w, "Previous conversation:\n\nUser: Hi\nAssistant: Hello\n\nCurrent question: What is the fee?");
    ASSERT_TRUE(s.complete) << (s.errors.empty() ? "" : s.errors[0]);
    EXPECT_EQ(s.text, s.complete->answer);  // the tokens add up to the answer
    EXPECT_EQ(s.complete->cited_pages, std::vector<int>{3});
    auto parsed = ai::parseAnswerReferences(s.complete->answer);
    ASSERT_TRUE(parsed.hasFootnotes) << s.complete->answer;
    ASSERT_EQ(parsed.references.size(), 1u);
    // The heading run into the sentence is not part of the quote.
    EXPECT_EQ(parsed.references[0],
              (ai::AnswerReference{1, 3, "The Client will pay a fixed fee of USD 18,500 on signature."}));
    EXPECT_EQ(parsed.citationPositions.size(), 1u);
}

TEST(FakeAiService, ScriptedRepliesReachTheClientAndTheLogShowsWhatWasSent) {
    AiWiring w;
    Control control(w.fake);

    // A refused summary: the client's failure carries the service's message with its wait.
    EXPECT_EQ(control.post("/__fake/script", {{"route", "summary"}, {"status", 429}, {"errorMessage", kRateLimit}})["status"], 200);
    EXPECT_EQ(failure_of(w.client.ask_document(summary_request())), kRateLimit);
    EXPECT_EQ(failure_of(w.client.ask_document(summary_request())), "");  // one-shot

    // A stream that fails after it started passes the message on verbatim, twice (times: 2).
    control.post("/__fake/script", {{"route", "stream"}, {"errorMessage", kRateLimit}, {"times", 2}});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(stream(w, "What is the fee?").errors, std::vector<std::string>{kRateLimit});
    EXPECT_TRUE(stream(w, "What is the fee?").complete);

    // A scripted answer body on a mode of the chat endpoint leaves the other modes alone.
    control.post("/__fake/script", {{"route", "qa"}, {"body", {{"answer", "Scripted."}}}});
    EXPECT_NE(w.client.ask_document(summary_request()).get()["answer"], "Scripted.");
    auto qa = summary_request();
    qa.mode = "qa";
    qa.question = "Anything?";
    EXPECT_EQ(w.client.ask_document(qa).get()["answer"], "Scripted.");

    auto log = control.log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/api/ai/chat");
    EXPECT_EQ(log[0]["body"]["mode"], "summary");
    EXPECT_EQ(log[2]["path"], "/api/ai?op=chat-stream");
    EXPECT_EQ(log[2]["body"]["chunks"][0]["page"], 3);
    EXPECT_GT(log[2]["time"].get<std::int64_t>(), 1'700'000'000'000);
    EXPECT_FALSE(log[2]["closedByClient"].get<bool>());

    // A stream refused with a Retry-After header: the client's text names its wait.
    control.post("/__fake/script", {{"route", "stream"}, {"status", 429}, {"retryAfter", 5}});
    EXPECT_EQ(stream(w, "What is the fee?").errors, std::vector<std::string>{kRateLimit});

    // Refusals and a reset.
    EXPECT_EQ(control.post("/__fake/script", {{"route", "nowhere"}})["status"], 400);
    EXPECT_EQ(control.post("/__fake/script", {{"route", "stream"}, {"times", 0}})["status"], 400);
    control.post("/__fake/script", {{"route", "stream"}, {"errorMessage", kRateLimit}});
    EXPECT_EQ(control.post("/__fake/reset", json::object())["status"], 200);
    EXPECT_EQ(control.log(), json::array());
    EXPECT_TRUE(stream(w, "What is the fee?").complete);  // the scripted failure went with the reset
}

TEST(FakeAiService, ASlowStreamStoppedByTheClientIsLoggedAsClosedByIt) {
    AiWiring w;
    Control control(w.fake);
    control.post("/__fake/script", {{"route", "stream"}, {"tokenDelayMs", 200}});
    core::CancellationToken cancel;
    auto started = std::chrono::steady_clock::now();
    auto s = stream(w, "What is the fee?", cancel, [&] { cancel.cancel(); });
    EXPECT_LT(ms_between(started, std::chrono::steady_clock::now()), 2000);  // not the whole answer
    EXPECT_FALSE(s.complete);
    EXPECT_TRUE(s.errors.empty());
    // The fake notices at its next write.
    ASSERT_TRUE(w.fake.wait_for_answers(1));
    auto log = control.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0]["closedByClient"].get<bool>());
}
