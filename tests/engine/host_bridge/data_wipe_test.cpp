// The data wipe while work is in progress: what the engine was doing must not bring data (or a
// new automatic passphrase) back after it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/http_client.h"
#include "core/cancellation.h"
#include "core/event_bus.h"
#include "host_bridge/engine.h"
#include "storage/kv_store.h"
#include "support/fake_ai_service.h"
#include "support/pdf_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "viewing/document_session.h"

using namespace kelvra;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Rows in every table of every database file in `dir`, by "file/table".
std::map<std::string, std::int64_t> rows_in(const fs::path& dir) {
    // Only tables that hold rows get an entry, so an empty map means no data was found in the
    // databases.
    std::map<std::string, std::int64_t> rows;
    for (auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".sqlite") continue;
        sqlite3* db = nullptr;
        // Read-only, so that looking at the folder neither creates nor changes a database. A file
        // that cannot be opened is entered as -1, which makes a comparison with the empty map fail
        // instead of passing over it.
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            rows[entry.path().filename().string()] = -1;
            // SQLite usually hands out a handle even when opening fails, and it still has to be
            // closed.
            sqlite3_close(db);
            continue;
        }
        std::vector<std::string> tables;
        sqlite3_stmt* s = nullptr;
        // The names are collected and this statement finalized before the counting starts, because
        // the loop below reuses the same statement pointer.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &s,
                           nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        for (const auto& t : tables) {
            if (t.rfind("_kelvra_", 0) == 0) continue;  // the layout, not data
            // A table name cannot be bound as a parameter, so it is quoted into the text.
            std::string sql = "SELECT count(*) FROM \"" + t + "\"";
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
            if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) > 0)
                rows[entry.path().filename().string() + "/" + t] = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
    return rows;
}

// 300 pages of dense text: extracting them takes long enough to wipe in the middle.
std::vector<std::uint8_t> long_document() {
    std::vector<test::PageSpec> pages(300);
    // The lines of a page run from 760 down to 760 - 39 * 17 = 97, so all 40 keep a positive
    // height.
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (int line = 0; line < 40; ++line)
            pages[p].lines.push_back({72, 760.0 - line * 17, 10,
                                      "Page " + std::to_string(p + 1) + " line " + std::to_string(line) +
                                          ": the quick brown fox jumps over the lazy dog, again and again."});
    return test::build_pdf(pages);
}

}  // namespace

TEST(DataWipe, WipeDuringExtractionLeavesNoRowAndNoSecret) {
    test::ScopedEnv env;
    env.without_session_bus();
    test::TempDir dir;
    host_bridge::Engine engine(dir.path());
    auto bytes = long_document();

    std::promise<void> extracting;
    // Progress is reported more than once, but a promise may be fulfilled only once and throws the
    // second time. exchange() returns the old value, so just the first report gets through.
    std::atomic<bool> seen{false};
    auto subscription = engine.events().subscribe([&](const std::string& name, const json& payload) {
        if (name != "kelvra:document-state" || !payload["textExtractionProgress"].is_object()) return;
        if (!seen.exchange(true)) extracting.set_value();
    });
    auto blob = engine.blobs().put(std::move(bytes), "long.pdf", "application/pdf");
    engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", "long.pdf"}, {"type", "application/pdf"}});
    // An assertion, because a wipe before extraction has begun would not exercise the case under
    // test.
    ASSERT_EQ(extracting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    auto result = engine.commands().call("storage.wipe", json::object());
    // The handler refers to the promise and the flag on this stack frame, which go away before the
    // engine does.
    engine.events().unsubscribe(subscription);
    EXPECT_EQ(result["success"], true) << result.dump();
    EXPECT_EQ(engine.session().state()["docId"], nullptr);  // the document was closed first
    // The rows are counted only after this wait, so that a late write by the interrupted
    // extraction would show up below.
    engine.session().wait_idle();  // whatever was still running has ended now

    EXPECT_EQ(rows_in(dir.path()), (std::map<std::string, std::int64_t>{}));
    EXPECT_FALSE(fs::exists(dir.path() / "secrets.sqlite"));
    EXPECT_FALSE(fs::exists(dir.path() / "secret-home"));
    EXPECT_FALSE(engine.blobs().get(blob));
}

// The AI service's session cookies live in the engine's memory; the wipe forgets them too.
TEST(DataWipe, WipeForgetsTheAiServiceCookies) {
    test::ScopedEnv env;
    env.without_session_bus();
    test::TempDir dir;
    test::FakeAiService fake;
    auto with_cookie = test::FakeReply::json({{"ok", true}});
    with_cookie.headers = {{"Set-Cookie", "session=s3cr3t; Path=/; HttpOnly"}};
    fake.script(test::FakeAiService::kChat, with_cookie);
    host_bridge::Engine engine(dir.path());
    // Goes through the engine's own HTTP client with credentials on, so the three calls share
    // whatever cookies that client holds.
    auto ask = [&] {
        ai::ClientRequest r;
        r.method = "POST";
        r.url = fake.url() + "/api/ai/chat";
        r.body = "{}";
        r.feature = "ai.chat";
        r.with_credentials = true;
        engine.ai().http().send(r, core::CancellationToken());
    };
    // The first call receives the cookie and the second proves that it is sent back. Without the
    // second, a missing cookie after the wipe would prove nothing.
    ask();
    ask();
    engine.commands().call("storage.wipe", json::object());
    ask();
    auto sent = fake.requests(test::FakeAiService::kChat);
    ASSERT_EQ(sent.size(), 3u);
    // Just the name and value return to the server; Path and HttpOnly are instructions to the
    // client.
    EXPECT_EQ(sent[1].headers["cookie"], "session=s3cr3t");
    // count() tells an absent header from an empty one, and unlike indexing does not insert an
    // entry.
    EXPECT_EQ(sent[2].headers.count("cookie"), 0u);
}
