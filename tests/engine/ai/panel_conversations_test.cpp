// The panel's conversation store on real SQLite and the real envelope: what is on disk, the turn
// order, the record kept in place, records that do not open (another passphrase, damage), and
// the answer's stream recording its turn against the fake AI service.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ai/chat_streams.h"
#include "ai/panel_conversations.h"
#include "ai/panel_question.h"
#include "ai_fixture.h"
#include "core/event_bus.h"
#include "core/user_error.h"
#include "storage/database.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/schemas.h"
#include "support/storage_fixture.h"

using namespace kelvra;
using namespace kelvra::ai;
using nlohmann::json;

namespace {

class PanelConversationsTest : public testing::Test {
protected:
    test::StorageFixture fx;
    std::int64_t now = 1'765'000'000'000;
    PanelConversations store{fx.storage.databases(), fx.storage.passphrases(), [this] { return now; }};

    storage::ObjectStore records() {
        return fx.storage.databases().cached(storage::schemas::conversations())->store("conversations");
    }
    json raw(const std::string& hash) { return records().getByIndex("docHash", hash).value_or(json()); }

    static ConversationTurn turn(std::string question, std::string answer = "An answer.") {
        ConversationTurn t;
        t.question = std::move(question);
        t.answer = std::move(answer);
        t.citations = {1};
        return t;
    }
    std::vector<std::string> questions(const std::string& hash) {
        std::vector<std::string> out;
        if (auto c = store.getConversation(hash))
            for (const auto& t : c->turns) out.push_back(t.question);
        return out;
    }
    // Whoever reads the record cannot find the conversation's text in it.
    void expect_sealed(const std::string& hash, const std::string& secret) {
        json r = raw(hash);
        EXPECT_TRUE(storage::isEncryptedEnvelope(r["_enc"]));
        EXPECT_FALSE(r.contains("conversation"));
        EXPECT_EQ(r.dump().find(secret), std::string::npos);
    }
};

}  // namespace

TEST_F(PanelConversationsTest, TurnsAreSealedAppendedInPlaceAndRemovedById) {
    auto first = store.addTurn("h", turn("What is the fee?", "40 EUR a month."));
    EXPECT_TRUE(first.id.starts_with("turn_1765000000000_"));
    EXPECT_EQ(first.id.size(), std::string("turn_1765000000000_").size() + 9);
    EXPECT_EQ(first.timestamp, now);
    auto id = raw("h")["id"];
    expect_sealed("h", "40 EUR");

    now += 1000;
    for (const char* q : {"Second?", "Third?", "Fourth?"}) store.addTurn("h", turn(q));
    EXPECT_EQ(raw("h")["id"], id);  // the same record, overwritten
    EXPECT_EQ(records().count(), 1u);
    auto conversation = store.getConversation("h");
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->id, "h");
    EXPECT_EQ(conversation->createdAt, now - 1000);
    EXPECT_EQ(conversation->updatedAt, now);
    EXPECT_EQ(conversation->turns.front(), first);

    std::vector<std::string> recent;
    for (const auto& t : store.getRecentTurns("h")) recent.push_back(t.question);
    EXPECT_EQ(recent, (std::vector<std::string>{"Second?", "Third?", "Fourth?"}));

    store.removeTurn("h", first.id);
    store.removeTurn("h", "turn_unknown");
    store.removeTurn("nothing-here", first.id);
    EXPECT_EQ(questions("h"), (std::vector<std::string>{"Second?", "Third?", "Fourth?"}));

    store.addTurn("other", turn("Elsewhere?"));
    auto stats = store.getStats();
    EXPECT_EQ(stats.conversationCount, 2u);
    EXPECT_EQ(stats.totalTurns, 4u);
    EXPECT_DOUBLE_EQ(stats.avgTurnsPerConversation, 2.0);
    store.clearConversation("h");
    EXPECT_FALSE(store.getConversation("h"));
    EXPECT_EQ(store.getAllConversations().size(), 1u);
    store.clearAllConversations();
    EXPECT_EQ(records().count(), 0u);
}

TEST_F(PanelConversationsTest, APlainRecordIsReadAsItIs) {
    DocumentConversation plain{"p", {turn("Old question?")}, 1, 2};
    records().add({{"docHash", "p"}, {"conversation", plain}});
    EXPECT_EQ(store.getConversation("p"), plain);
    // The next change seals it.
    store.addTurn("p", turn("New question?"));
    EXPECT_EQ(questions("p"), (std::vector<std::string>{"Old question?", "New question?"}));
    expect_sealed("p", "Old question");
}

TEST_F(PanelConversationsTest, ARecordThatDoesNotOpenIsAbsentAndNeverOverwritten) {
    store.addTurn("kept", turn("Readable?"));
    // One sealed under a passphrase that was replaced since, one whose ciphertext was damaged.
    DocumentConversation theirs{"other-pass", {turn("Secret question?")}, 1, 1};
    records().add({{"docHash", "other-pass"},
                   {"_enc", storage::encryptString(json{{"conversation", theirs}}.dump(),
                                                   storage::SealingPassphrase::with_new_salt("a replaced passphrase"))
                                .to_json()}});
    store.addTurn("damaged", turn("Soon damaged?"));
    json damaged = raw("damaged");
    auto& bytes = damaged["_enc"]["data"].get_binary();
    bytes[bytes.size() / 2] ^= 0x01;
    records().put(damaged);

    for (const char* hash : {"other-pass", "damaged"}) {
        SCOPED_TRACE(hash);
        const json before = raw(hash);
        EXPECT_FALSE(store.getConversation(hash));
        EXPECT_TRUE(store.getRecentTurns(hash).empty());
        auto message = [](const std::function<void()>& f) {
            try {
                f();
            } catch (const UserError& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        EXPECT_EQ(message([&] { store.addTurn(hash, turn("Would overwrite?")); }), "Failed to add turn");
        EXPECT_EQ(message([&] { store.removeTurn(hash, "turn_x"); }), "Failed to remove turn");
        EXPECT_EQ(raw(hash), before);  // still there for the passphrase it was sealed with
    }
    // The list and the counts hold what opens.
    ASSERT_EQ(store.getAllConversations().size(), 1u);
    EXPECT_EQ(store.getStats().totalTurns, 1u);
    // The one who sealed it still opens it.
    EXPECT_EQ(json::parse(storage::decryptString(raw("other-pass")["_enc"], "a replaced passphrase"))["conversation"]["turns"][0]["question"],
              "Secret question?");
    // Clearing is how the user starts again.
    store.clearConversation("other-pass");
    store.addTurn("other-pass", turn("Fresh start?"));
    EXPECT_EQ(questions("other-pass"), std::vector<std::string>{"Fresh start?"});
}

TEST_F(PanelConversationsTest, TurnsAddedAtOnceAreAllKept) {
    store.addTurn("h", turn("Warm-up?"));  // the key is derived once, before the threads race
    constexpr int kThreads = 4, kEach = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PanelConversations mine{fx.storage.databases(), fx.storage.passphrases()};
            for (int i = 0; i < kEach; ++i) mine.addTurn("h", turn("Q" + std::to_string(t) + "." + std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(questions("h").size(), 1u + kThreads * kEach);
}

// The answer's stream records its turn once, before the view hears it is complete; a blank,
// stopped or failed answer records nothing.
namespace {

struct Completions {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, json>> events;  // complete and error events
    void watch(core::EventBus& bus) {
        bus.subscribe([this](const std::string& name, const json& payload) {
            if (name == ChatStreams::kTokenEvent) return;
            std::lock_guard lock(m);
            events.emplace_back(name, payload);
            cv.notify_all();
        });
    }
    std::pair<std::string, json> wait_for(std::size_t n) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; })) return {};
        return events[n - 1];
    }
};

}  // namespace

TEST_F(PanelConversationsTest, AnAnswerIsRecordedOnceWithItsQuestionAsTyped) {
    test::AiWiring w;
    core::EventBus bus;
    Completions seen;
    seen.watch(bus);
    ChatStreams streams(w.client, bus);
    auto shared = std::make_shared<PanelConversations>(fx.storage.databases(), fx.storage.passphrases());
    PanelQuestion q;
    q.fileHash = "h";
    q.question = "  What is the fee?  ";
    q.scope = "page";
    q.currentPage = 2;
    StreamChatRequest request;
    request.question = "Previous conversation: … Current question: What is the fee?";

    w.fake.script(test::FakeAiService::kChatStream,
                  test::FakeReply::sse({test::sse_event("token", {{"token", "40 EUR [p. 2]"}}),
                                        test::sse_event("complete", {{"answer", "40 EUR [p. 2]"}, {"citedPages", {2}}})}));
    start_answer(streams, shared, q, request);
    auto [name, payload] = seen.wait_for(1);
    ASSERT_EQ(name, ChatStreams::kCompleteEvent);
    auto turns = store.getConversation("h")->turns;  // already there when the event arrived
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].question, "What is the fee?");  // as typed, not the history sent
    EXPECT_EQ(turns[0].answer, "40 EUR [p. 2]");
    EXPECT_EQ(turns[0].citations, std::vector<int>{2});
    EXPECT_EQ(turns[0].pageNumber, 2);
    EXPECT_EQ(payload["turn"], json(turns[0]));
    // The request's own journal entry goes with it: where it went and who asked.
    EXPECT_EQ(payload["egress"]["host"], "127.0.0.1:" + std::to_string(w.fake.port()));
    EXPECT_EQ(payload["egress"]["feature"], "ai.chat-stream");
    EXPECT_EQ(payload["egress"], to_json(w.journal.entries().back()));

    // A blank answer: the empty-answer error, no turn.
    w.fake.script(test::FakeAiService::kChatStream,
                  test::FakeReply::sse({test::sse_event("complete", {{"answer", "  \n"}, {"citedPages", json::array()}})}));
    start_answer(streams, shared, q, request);
    auto blank = seen.wait_for(2).second;
    EXPECT_EQ(blank["emptyError"]["type"], "empty_response");
    EXPECT_FALSE(blank.contains("turn"));

    // A failed stream: the error event, no turn.
    w.fake.script(test::FakeAiService::kChatStream, test::FakeReply::json({{"error", "boom"}}, 500));
    start_answer(streams, shared, q, request);
    auto failed = seen.wait_for(3);
    EXPECT_EQ(failed.first, ChatStreams::kErrorEvent);
    EXPECT_EQ(failed.second["egress"]["status"], 500);

    // A stopped stream: held before its answer, cancelled, then let go; nothing more arrives.
    auto gate = std::make_shared<test::Gate>();
    auto held = test::FakeReply::sse({test::sse_event("token", {{"token", "Par"}}),
                                      test::sse_event("complete", {{"answer", "Partial"}, {"citedPages", {1}}})});
    held.gates[1] = gate;
    w.fake.script(test::FakeAiService::kChatStream, held);
    auto id = start_answer(streams, shared, q, request);
    ASSERT_TRUE(w.fake.wait_for_requests(4));
    EXPECT_TRUE(streams.cancel(id));
    gate->open();
    EXPECT_FALSE(streams.running(id));
    // One more complete stream proves the stopped one left nothing behind it.
    start_answer(streams, shared, q, request);
    EXPECT_EQ(seen.wait_for(4).first, ChatStreams::kCompleteEvent);
    EXPECT_EQ(store.getConversation("h")->turns.size(), 2u);
}
