// The one outbound client: cancellation stops transfers at once, and every request that left
// the machine is journalled without its contents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ai_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;
using std::chrono::steady_clock;

namespace {
ai::ClientRequest post(const FakeAiService& fake, std::string body) {
    ai::ClientRequest r;
    r.method = "POST";
    r.url = fake.url() + "/api/ai?op=chat-stream";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    r.feature = "ai.chat-stream";
    return r;
}
}  // namespace

TEST(HttpClient, CancellationStopsTheTransferAtOnce) {
    // Held before the answer starts, and held in the middle of a streamed body.
    struct Case {
        const char* what;
        bool mid_body;
    } cases[] = {{"waiting for the answer", false}, {"in the middle of the body", true}};
    for (const auto& c : cases) {
        AiWiring w;
        auto gate = std::make_shared<Gate>();
        FakeReply reply = FakeReply::sse({sse_event("token", {{"token", "a"}}), sse_event("token", {{"token", "b"}})});
        // gates[1] holds the second event, so "a" can arrive while "b" cannot; hold keeps back the
        // whole answer. Finding "b" in the received bytes would therefore mean the transfer went
        // on after the cancel.
        if (c.mid_body)
            reply.gates[1] = gate;
        else
            reply.hold = gate;
        w.fake.script(FakeAiService::kChatStream, reply);

        core::CancellationToken cancel;
        std::string received;
        std::promise<void> first_bytes;
        bool signalled = false;
        // The cancel has to come from a second thread, since stream blocks this one. It waits
        // until the fake has seen the request; a cancel before that could end as in the next test,
        // with no journal entry where one is expected. The mid-body case also waits for the first
        // bytes to reach the callback.
        std::thread canceller([&] {
            w.fake.wait_for_requests(1);
            if (c.mid_body) first_bytes.get_future().wait();
            cancel.cancel();
        });
        auto started = steady_clock::now();
        EXPECT_THROW(w.http.stream(post(w.fake, "{}"), cancel,
                                   [&](int, std::string_view bytes) {
                                       received.append(bytes);
                                       // The callback can run more than once, and a second
                                       // set_value on the same promise would throw
                                       // std::future_error, so the flag lets just the first call
                                       // through.
                                       if (!signalled) first_bytes.set_value(), signalled = true;
                                       return true;
                                   }),
                     core::Cancelled)
            << c.what;
        // Joined before the first ASSERT: that macro returns from the test on failure, and
        // destroying a std::thread that is still joinable ends the whole process.
        canceller.join();
        // The fake would hold for 20 s; the call must not wait for it.
        EXPECT_LT(ms_between(started, steady_clock::now()), 5000) << c.what;
        EXPECT_EQ(received.find("\"b\""), std::string::npos) << c.what;
        auto entries = w.journal.entries();
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].outcome, "cancelled") << c.what;
        gate->open();
    }
}

TEST(HttpClient, AnAlreadyCancelledRequestIsNeverSent) {
    AiWiring w;
    core::CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(w.http.send(post(w.fake, "{}"), cancel), core::Cancelled);
    // A token cancelled beforehand leaves no trace at either end: the journal holds requests that
    // left the machine, and this one did not.
    EXPECT_TRUE(w.fake.requests().empty());
    EXPECT_TRUE(w.journal.entries().empty());
}

TEST(HttpClient, JournalRecordsDestinationAndSizesButNoContent) {
    AiWiring w;
    std::string secret_question = "What is the salary of Jane Roe in the contract?";
    w.fake.script(FakeAiService::kChatStream, FakeReply::json({{"ok", true}, {"data", {{"answer", "Jane earns a lot"}}}}));
    auto request = post(w.fake, json{{"question", secret_question}}.dump());
    request.headers.emplace_back("Authorization", "Bearer top-secret-token");
    auto response = w.http.send(request, core::CancellationToken());
    EXPECT_EQ(response.status, 200);

    auto entries = w.journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries[0];
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.scheme, "http");
    EXPECT_EQ(e.host, "127.0.0.1:" + std::to_string(w.fake.port()));
    EXPECT_EQ(e.path, "/api/ai");  // the query stays out
    EXPECT_EQ(e.feature, "ai.chat-stream");
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.outcome, "ok");
    EXPECT_GT(e.bytes_sent, request.body.size());  // body and request head
    EXPECT_GT(e.bytes_received, response.body.size());
    auto stored = ai::to_json(e).dump();
    // One string for each place content could slip in from: Jane is in both question and answer,
    // salary in the request body, the token in a header and op=chat-stream in the query.
    for (const char* secret : {"Jane", "salary", "top-secret-token", "op=chat-stream"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

    // A request that never reached anyone is journalled as failed.
    ai::ClientRequest nowhere;
    nowhere.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/models";
    nowhere.feature = "models.service-list";
    EXPECT_THROW(w.http.send(nowhere, core::CancellationToken()), ai::NetworkError);
    entries = w.journal.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].outcome, "failed");
    // Status 0 stands for no HTTP answer; the port is closed, so no status line came back.
    EXPECT_EQ(entries[1].status, 0);
}

TEST(HttpClient, OnlyHttpAndHttpsLeave) {
    AiWiring w;
    ai::ClientRequest r;
    r.url = "file:///etc/passwd";
    EXPECT_THROW(w.http.send(r, core::CancellationToken()), ai::NetworkError);
}

// A service that stops sending, or sends without end, costs bounded time and memory: a transfer
// that stalls ends after the stall time, a body past the limit ends the transfer. Both are
// journalled as failed.
TEST(HttpClient, StalledAndOversizedTransfersEnd) {
    // Wired by hand rather than with AiWiring because the limits go in through the HttpClient
    // constructor. Locals are destroyed in reverse order, so the client goes before the journal
    // and the journal before its directory.
    TempDir dir;
    FakeAiService fake;
    ai::EgressJournal journal{dir.path() / ai::EgressJournal::kFileName};
    ai::HttpClient::Limits limits;
    limits.stall_time = std::chrono::seconds(1);
    // 64 KiB is 65536 bytes, and the oversized case sends 65537, the smallest body that breaks the
    // limit.
    limits.max_body_bytes = 64 * 1024;
    ai::HttpClient http{journal, limits};
    auto never = std::make_shared<Gate>();  // opened only when the fake shuts down
    struct Case {
        const char* what;
        FakeReply reply;
        bool streamed;
        // Tells a caller whether an answer had begun before the failure: false when the fake stays
        // silent, true once the first event or the response head came through.
        bool response_started;
    } cases[] = {
        {"no answer at all", [&] { auto r = FakeReply::json({{"ok", true}}); r.hold = never; return r; }(), false, false},
        {"a stream that stops",
         [&] { auto r = FakeReply::sse({sse_event("token", {{"token", "a"}}), "never"}); r.gates[1] = never; return r; }(),
         true, true},
        {"a body past the limit", FakeReply::text(std::string(limits.max_body_bytes + 1, 'x'), "text/plain", 200), false, true},
    };
    for (auto& c : cases) {
        fake.script(FakeAiService::kChatStream, c.reply);
        try {
            if (c.streamed)
                http.stream(post(fake, "{}"), core::CancellationToken(), [](int, std::string_view) { return true; });
            else
                http.send(post(fake, "{}"), core::CancellationToken());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ai::NetworkError& e) {
            EXPECT_EQ(e.response_started(), c.response_started) << c.what << ": " << e.detail();
        }
        // The journal is shared by the three cases and grows, so the newest entry is the one this
        // case wrote.
        EXPECT_EQ(journal.entries().back().outcome, "failed") << c.what;
    }
}
