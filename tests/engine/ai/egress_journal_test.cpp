// The egress journal: what a question sends, how much is kept, and that a wipe empties it.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/ai_client.h"
#include "ai/egress_journal.h"
#include "ai/model_registry.h"
#include "core/event_bus.h"
#include "storage/data_wiper.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "support/fake_ai_service.h"
#include "support/private_files.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

// The cached model list matters to the count: were it due for a refresh, start() could add a
// request of its own.
TEST(EgressJournal, AQuestionSendsExactlyOneRequestToTheAiServiceAndNothingElse) {
    TempDir dir;
    FakeAiService fake;
    storage::KvStore kv(dir.path() / "local-storage.sqlite");
    // A model list fetched an hour ago: nothing is due at start-up.
    kv.set("venice_models_cache", json{{"models", json::array({{{"id", "zai-org-glm-5"}, {"name", "GLM 5"}}})},
                                       {"fetchedAt", ai::system_now_ms() - 3600 * 1000},
                                       {"version", "1.0"}}
                                      .dump());
    core::EventBus bus;
    {
        // The inner scope destroys the services before the journal is read. kv, bus and the fake
        // are declared outside it because the services use them until then.
        ai::AiServices services({fake.url(), fake.provider_url(), dir.path()}, kv, bus);
        services.start();
        ai::StreamChatRequest q;
        q.question = "Who signed the lease for 12 Elm Street?";
        q.model = services.models().initial_model();
        q.chunks = {{"The lease is signed by Jane Roe.", 2}};
        std::string answer;
        services.client().stream_chat(q, {nullptr, [&](const ai::StreamResult& r) { answer = r.answer; }, nullptr}, {});
        EXPECT_FALSE(answer.empty());
    }  // the stream has ended and everything is journalled
    // A second journal object on the same path reads the entries, so they must have reached the
    // file and not just the first object's memory.
    auto entries = ai::EgressJournal(dir.path() / ai::EgressJournal::kFileName).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, "POST");
    EXPECT_EQ(entries[0].scheme, "http");
    EXPECT_EQ(entries[0].host, "127.0.0.1:" + std::to_string(fake.port()));
    // The path is journalled without its query string; the request itself goes to
    // /api/ai?op=chat-stream.
    EXPECT_EQ(entries[0].path, "/api/ai");
    EXPECT_EQ(entries[0].feature, "ai.chat-stream");
    EXPECT_EQ(entries[0].status, 200);
    EXPECT_EQ(entries[0].outcome, "ok");
    EXPECT_GT(entries[0].bytes_received, 0u);
    auto journal_text = json(ai::to_json(entries[0])).dump();
    // These words come from the question and the chunk, so a match would mean that the user's
    // content had leaked into the journal.
    for (const char* content : {"Elm Street", "Jane", "lease"}) EXPECT_EQ(journal_text.find(content), std::string::npos);
    // The fake's own count backs up the journal's: a request that bypassed the journal would show
    // here.
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].route, FakeAiService::kChatStream);
}

// With room for three, recording five drops f1 and f2, and entries() returns the rest oldest
// first.
TEST(EgressJournal, KeepsTheNewestEntriesUpToItsCapacity) {
    TempDir dir;
    ai::EgressJournal journal(dir.path() / ai::EgressJournal::kFileName, 3);
    for (int i = 1; i <= 5; ++i) {
        ai::EgressEntry e;
        e.time_ms = i;
        e.feature = "f" + std::to_string(i);
        journal.record(e);
    }
    std::vector<std::string> kept;
    for (auto& e : journal.entries()) kept.push_back(e.feature);
    EXPECT_EQ(kept, (std::vector<std::string>{"f3", "f4", "f5"}));
    EXPECT_EQ(ai::EgressJournal::kDefaultCapacity, 1000u);
}

// The wiper gets the storage of the directory, not the journal object, which stays alive while its
// file is deleted. It must then read the missing file as empty and create it anew on the next
// record.
TEST(EgressJournal, TheDataWipeEmptiesItAndRecordingGoesOn) {
    TempDir dir;
    storage::KvStore kv(dir.path() / "local-storage.sqlite");
    storage::Storage store(dir.path(), kv, nullptr, storage::Storage::Options{false});
    auto file = dir.path() / ai::EgressJournal::kFileName;
    ai::EgressJournal journal(file);
    ai::EgressEntry e;
    e.feature = "before";
    journal.record(e);
    ASSERT_EQ(journal.entries().size(), 1u);
    // Owner read and write and nothing else; the mask leaves out the special bits above the nine
    // permission bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto result = storage::DataWiper(store).wipeAllUserData();
    EXPECT_TRUE(result.success) << result.to_json().dump();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(journal.entries().empty());
    e.feature = "after";
    journal.record(e);
    // A count of one also shows that the wiped entry doesn't come back from memory.
    ASSERT_EQ(journal.entries().size(), 1u);
    EXPECT_EQ(journal.entries()[0].feature, "after");
}

TEST(EgressJournal, ItsFileIsPrivateWhenRequestsAreJournalledOnManyThreads) {
    TempDir dir;
    auto wrong = files_not_private_under_concurrent_opens(
        dir.path(), [](const std::filesystem::path& file, const std::function<void()>& check) {
            ai::EgressJournal journal(file);
            // The record comes before check(), so that the journal has written its file by the
            // time the permissions are looked at.
            journal.record({1, "POST", "https", "ai.example", "/api/chat", "ai.chat", 200, "ok", 10, 20});
            check();
        });
    // front() on an empty list would be undefined, but gtest evaluates the streamed message only
    // when the expectation fails, and then the list has an entry.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " problems, first: " << wrong.front();
}
