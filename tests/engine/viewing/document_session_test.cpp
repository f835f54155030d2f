// The workspace's current document: loading paths, identity, the restore copy and the text
// pipeline's generations.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "core/event_bus.h"
#include "storage/input_policy.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "text/file_hash.h"
#include "viewing/document_registry.h"
#include "viewing/document_session.h"
#include "viewing/read_scope.h"

using namespace kelvra;
using nlohmann::json;

namespace {

// Drives a DocumentSession through loading, restoring, refusals and repeated extraction, with real
// storage in a temporary folder. A load returns a JSON state at once, while the page text is
// extracted in the background; wait_idle() has to come before a test looks at the finished chunks.
// The fixture also records each published document state, so that tests can check the states in
// between and not just the last one. Small PDFs with a known sentence on each page make it
// possible to tell which document a chunk came from.
std::vector<std::uint8_t> document_with(const std::string& word, int pages) {
    std::vector<test::PageSpec> specs(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i)
        specs[static_cast<std::size_t>(i)].lines.push_back({72, 700, 12, word + " page " + std::to_string(i + 1) + " of the report."});
    return test::build_pdf(specs);
}

class DocumentSessionTest : public testing::Test {
protected:
    test::TempDir dir;
    core::EventBus events;
    storage::KvStore kv{dir.path() / "local-storage.sqlite"};
    storage::Storage store{dir.path(), kv, &events, storage::Storage::Options{false}};
    viewing::DocumentRegistry documents;
    viewing::ReadScope scope{{dir.path()}};
    std::mutex m;
    std::vector<json> states;
    // Keeps the payloads of document-state events and ignores other events. The lock is there
    // because states may be published from the text pipeline while a test is running.
    std::uint64_t sub = events.subscribe([this](const std::string& name, const json& payload) {
        if (name != "kelvra:document-state") return;
        std::lock_guard lock(m);
        states.push_back(payload);
    });
    // Five loads per 60,000 ms. The session gets only a bare pointer, so the limiter has to
    // outlive it.
    std::unique_ptr<storage::RateLimiter> limiter = storage::createRateLimiter(5, 60000);
    // Declared last, so it is destroyed first, while the bus, the storage and the recorded states
    // it may still reach exist.
    viewing::DocumentSession session{{events, store, documents, scope, limiter.get()}};

    // Ends each chunk with a line feed, so words from the end of one chunk and the start of the
    // next don't run together in a search.
    std::string joined_chunks() {
        std::string all;
        for (auto& c : session.textChunks()) all += c.content + "\n";
        return all;
    }
};

}  // namespace

TEST_F(DocumentSessionTest, LoadSetsIdentityAndFillsTheTextPipeline) {
    auto bytes = document_with("Alpha", 3);
    auto r = session.loadPdf(bytes, "alpha.pdf", "application/pdf");
    EXPECT_EQ(r["fileName"], "alpha.pdf");
    EXPECT_EQ(r["fileHash"], text::computeFileHash(bytes));
    EXPECT_EQ(r["pageCount"], 3);
    // The loading flag is still set when the load returns; markReady() clears it below.
    EXPECT_TRUE(r["isLoadingPdf"].get<bool>());
    EXPECT_TRUE(r["error"].is_null());
    session.wait_idle();
    auto done = session.state();
    EXPECT_FALSE(done["isProcessingText"].get<bool>());
    // One chunk for each of the three short pages.
    EXPECT_EQ(done["textChunkCount"], 3);
    EXPECT_FALSE(done["isImageOnly"].get<bool>());
    EXPECT_NE(joined_chunks().find("Alpha page 2 of the report."), std::string::npos);
    EXPECT_FALSE(session.markReady()["isLoadingPdf"].get<bool>());

    // A second session over the same data finds the text in the cache and offers the restore.
    viewing::DocumentSession again{{events, store, documents, scope}};
    // Looks for the stored copy and fills restoreInfo, which the next line reads. Restoring sets
    // it back to null.
    again.check_restore_offer();
    EXPECT_EQ(again.state()["restoreInfo"]["fileName"], "alpha.pdf");
    auto restored = again.restore();
    EXPECT_EQ(restored["fileHash"], text::computeFileHash(bytes));
    EXPECT_TRUE(restored["restoreInfo"].is_null());
    again.wait_idle();
    EXPECT_EQ(again.state()["textChunkCount"], 3);
}

TEST_F(DocumentSessionTest, ASupersededDocumentsTextNeverAppears) {
    auto big = document_with("Obsolete", 120);
    auto small = document_with("Current", 1);
    // No wait after this load: the second one should arrive while the 120 pages are still being
    // extracted.
    session.loadPdf(big, "a.pdf", "application/pdf");
    auto b = session.loadPdf(small, "b.pdf", "application/pdf");
    session.wait_idle();
    EXPECT_EQ(session.fileHash(), b["fileHash"]);
    EXPECT_EQ(joined_chunks().find("Obsolete"), std::string::npos);
    EXPECT_NE(joined_chunks().find("Current page 1"), std::string::npos);
    std::lock_guard lock(m);
    for (auto& s : states)
        if (s["fileHash"] == b["fileHash"]) {
            // The current document has one page, so a state under its hash may count 0 chunks
            // before extraction ends and 1 after. A higher number would mean that chunks of the
            // first document were published under the second one's identity.
            EXPECT_LE(s["textChunkCount"].get<int>(), 1) << s.dump();
        }
}

TEST_F(DocumentSessionTest, RefusalsAndFailuresReachTheErrorLine) {
    // Not a PDF by type.
    EXPECT_EQ(session.loadPdf(document_with("x", 1), "notes.txt", "text/plain")["error"].is_string(), true);
    // A file the PDF engine cannot read stays current with the viewer's error and no pipeline.
    std::string junk = "%PDF-1.7 but nothing else";
    auto broken = session.loadPdf(core::Bytes(junk.begin(), junk.end()), "broken.pdf", "application/pdf");
    // The viewer's message goes into loadError, a separate field from the error that refused loads
    // fill.
    EXPECT_EQ(broken["loadError"], "Invalid PDF structure");
    EXPECT_TRUE(broken["docId"].is_null());
    EXPECT_FALSE(broken["isProcessingText"].get<bool>());
    // Outside the read scope, through "..".
    auto outside = session.loadPath((dir.path() / ".." / "elsewhere.pdf").string());
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(outside["error"].get<std::string>().rfind("Failed to open file: ", 0), 0u);
    // The sample missing from the assets.
    EXPECT_EQ(session.loadSample({})["error"], "Failed to load sample PDF. Please try uploading your own file.");
    // A new session over the same storage finds nothing to restore after these loads, and reports
    // that in the state rather than throwing.
    EXPECT_EQ(viewing::DocumentSession({events, store, documents, scope}).restore()["error"], "No PDF available to restore");
}

TEST_F(DocumentSessionTest, TheSixthLoadInAMinuteIsRefused) {
    auto bytes = document_with("Limit", 1);
    // The same file counts each time, so the limit is on loads and not on different documents.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(session.loadPdf(bytes, "l.pdf", "application/pdf")["error"].is_null()) << i;
    auto refused = session.loadPdf(bytes, "l.pdf", "application/pdf");
    // The waiting time in the middle depends on the clock, so only the text around it is compared.
    EXPECT_EQ(refused["error"].get<std::string>().rfind("Please wait ", 0), 0u) << refused["error"];
    EXPECT_NE(refused["error"].get<std::string>().find("before uploading another file"), std::string::npos);
    session.wait_idle();
}

TEST_F(DocumentSessionTest, OcrCompletionExtractsAgainForTheSameIdentity) {
    auto bytes = document_with("Scanned", 2);
    auto r = session.loadPdf(bytes, "s.pdf", "application/pdf");
    session.wait_idle();
    auto before = states.size();
    // Announces finished OCR for the open document's hash, which makes the session extract its
    // text anew.
    events.publish("kelvra:ocr-completed", json{{"fileHash", r["fileHash"]}});
    session.wait_idle();
    EXPECT_EQ(session.fileHash(), r["fileHash"]);
    // New states show that the event had an effect; the hash and the chunk count alone would look
    // the same if it had been ignored.
    EXPECT_GT(states.size(), before);
    EXPECT_FALSE(session.state()["isProcessingText"].get<bool>());
    // The second extraction replaces the chunks: appending them would give 4.
    EXPECT_EQ(session.state()["textChunkCount"], 2);
}
