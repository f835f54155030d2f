// The OCR commands on the open document, against the fake AI service: runs and the events the
// view follows, the text pipeline taking in the new OCR text, the banner's scanned pages, the
// review's edits and the searchable copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "host_bridge/engine.h"
#include "scanned_pages.h"
#include "support/outside_readers.h"
#include "storage/input_policy.h"
#include "support/fake_ai_service.h"
#include "support/pdf_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "viewing/document_session.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;
using test::FakeAiService;

namespace {

// The OCR events of the bus, in order, waited for without polling.
class OcrEvents {
public:
    // Keeps the events whose name starts with "kelvra:ocr-" and drops the rest of the bus traffic.
    // The callback holds `this`, so the object must stay where it was built. The lock guards the
    // list between the publishing thread and the test.
    explicit OcrEvents(core::EventBus& bus) {
        bus.subscribe([this](const std::string& name, const json& payload) {
            if (name.rfind("kelvra:ocr-", 0) != 0) return;
            std::lock_guard lock(m_);
            events_.emplace_back(name, payload);
            cv_.notify_all();
        });
    }
    // The first "kelvra:ocr-finished" of `run_id`.
    json finished(const std::string& run_id) {
        std::unique_lock lock(m_);
        json out;
        // The predicate searches the whole list and is also tested before the first wait, so a run
        // that finished before its id reached the test is still found. After 30 seconds without
        // the event `out` stays null, and the caller's checks fail instead of the test hanging.
        cv_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& [name, payload] : events_)
                if (name == "kelvra:ocr-finished" && payload["runId"] == run_id) return (out = payload), true;
            return false;
        });
        return out;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(m_);
        std::vector<std::string> out;
        for (const auto& e : events_) out.push_back(e.first);
        return out;
    }
    // Searches from the newest event backwards and gives null when there is none of that name.
    json last(const std::string& name) {
        std::lock_guard lock(m_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->first == name) return it->second;
        return nullptr;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, json>> events_;
};

// An engine whose AI service is at `service_url`.
class OcrRunCommandsBase : public testing::Test {
protected:
    explicit OcrRunCommandsBase(std::string service_url) : service_url_(std::move(service_url)) {
        env.without_session_bus();
    }

    // The order of these members matters. The engine takes the directory, a raw pointer to the
    // limiter and the service address while it is being built, so they must come before it.
    // Destruction runs in reverse, which keeps the limiter alive until the engine is gone.
    // `events` comes last because it subscribes to the engine's bus.
    test::ScopedEnv env;
    std::unique_ptr<storage::RateLimiter> uploads = storage::createRateLimiter(100, 60000);
    test::TempDir dir;
    std::string service_url_;
    Engine engine{dir.path(), {.upload_limiter = uploads.get(), .ai_service_url = service_url_}};
    OcrEvents events{engine.events()};

    // A page of text and a blank page (what a scan without a text layer reads as).
    std::string open() {
        return open(test::build_pdf({test::PageSpec{612, 792, 0, {{72, 700, 12, "Cover letter"}}}, test::PageSpec{}}));
    }
    // Loads the way the view does, through a blob and `session.loadBlob`. Waiting for the session
    // to go idle lets the first extraction end, so the hash and text chunks read afterwards belong
    // to this document.
    std::string open(const core::Bytes& pdf) {
        auto blob = engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), "scan.pdf", "application/pdf");
        engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", "scan.pdf"}, {"type", "application/pdf"}});
        engine.session().wait_idle();
        return engine.session().fileHash();
    }
    json call(const std::string& name, const json& args) { return engine.commands().call(name, args); }
    // Starts a run and blocks until its own finished event, matched by run id. On return the
    // session's text already reflects the run, so `page_text` can be checked at once.
    json run(const json& args) {
        auto finished = events.finished(call("ocr.run", args)["runId"].get<std::string>());
        engine.session().wait_idle();  // the re-extraction "kelvra:ocr-completed" started
        return finished;
    }
    // Joins the page's chunks in session order. A page without chunks gives an empty string, the
    // same as a page without text.
    std::string page_text(int page) {
        std::string out;
        for (const auto& c : engine.session().textChunks())
            if (c.pageNumber == page) out += c.content;
        return out;
    }
};

// Started before the engine that is given its address.
struct WithFakeService {
    FakeAiService fake;
};

// Base classes are built in the order listed, so the fake service must stay first: its `url()` is
// read while OcrRunCommandsBase is being constructed.
class OcrRunCommandsTest : protected WithFakeService, public OcrRunCommandsBase {
protected:
    OcrRunCommandsTest() : OcrRunCommandsBase(fake.url()) {}
};

// A page of print, scanned.
core::Bytes scanned_invoice() {
    return ocr::test::scanned_copy(test::PageSpec{612, 792, 0, {{72, 700, 28, "Quarterly invoice total"}}});
}

}  // namespace

TEST_F(OcrRunCommandsTest, ARunReportsProgressStoresTheTextAndTheDocumentIsExtractedAgain) {
    const auto hash = open();
    EXPECT_EQ(page_text(2), "");
    // Called directly instead of through `run`, because the run id is needed for the exact
    // payloads compared below.
    auto run_id = engine.commands().call("ocr.run", {{"fileHash", hash}, {"pages", {2}}})["runId"].get<std::string>();
    auto finished = events.finished(run_id);
    EXPECT_EQ(finished, (json{{"runId", run_id}, {"ocrPages", {2}}, {"failedPages", json::array()}, {"message", nullptr},
                              {"cancelled", false}, {"mode", "service"}}));
    // `total` counts the pages asked for, here one, not the two pages of the document. The batch
    // is empty because nothing is in progress any more.
    EXPECT_EQ(events.last("kelvra:ocr-progress"), (json{{"runId", run_id}, {"total", 1}, {"done", 1}, {"currentBatch", json::array()}}));
    auto names = events.names();
    // The event that triggers the new extraction has to precede the one that ends the run.
    // Otherwise a caller could see the run finished and the session idle before the new text was
    // taken in.
    EXPECT_LT(std::find(names.begin(), names.end(), "kelvra:ocr-completed"), std::find(names.begin(), names.end(), "kelvra:ocr-finished"));
    engine.session().wait_idle();
    EXPECT_NE(page_text(2).find("Recognised text of the page."), std::string::npos);

    // Device-only: nothing leaves, and a run over cached pages stores nothing new.
    fake.reset();
    // The fake's record was cleared just before, so an empty list speaks for this run alone. No
    // pages are named, and page 2 already has its text from the first run.
    finished = run({{"fileHash", hash}, {"localOnly", true}});
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(finished["failedPages"], json::array());
    EXPECT_EQ(finished["mode"], "device");
}

TEST_F(OcrRunCommandsTest, OnlyTheOpenDocumentRunsAndUnknownRunsDoNotCancel) {
    // The refusal is thrown by the call itself, before there is a run id or an event to wait for.
    try {
        engine.commands().call("ocr.run", {{"fileHash", "not-open"}});
        ADD_FAILURE() << "ran OCR on a document that is not open";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "No PDF file available");
    }
    // Cancelling an unknown run is answered with false and is not an error.
    EXPECT_EQ(engine.commands().call("ocr.cancel", {{"runId", "nope"}}), (json{{"cancelled", false}}));
}

TEST_F(OcrRunCommandsTest, ScannedPagesEditsTheSearchableCopyAndClearingFollowTheRecords) {
    const auto hash = open(scanned_invoice());
    EXPECT_EQ(call("ocr.scannedPages", {{"fileHash", hash}}), (json{{"pages", {1}}, {"ready", true}}));
    try {
        call("ocr.searchableCopy", {{"fileHash", hash}});
        ADD_FAILURE() << "built a searchable copy without OCR text";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "No OCR'd pages cached for this document yet. Run OCR first.");
    }

    EXPECT_EQ(run({{"fileHash", hash}})["mode"], "service");
    // A page leaves the scanned list once it has an OCR record, although the document itself is
    // unchanged.
    EXPECT_EQ(call("ocr.scannedPages", {{"fileHash", hash}})["pages"], json::array());
    const json before = call("ocr.cachedFull", {{"fileHash", hash}})["pages"]["1"];
    ASSERT_TRUE(before.contains("wordBoxes"));

    // The user's correction replaces the text only, and the document takes it in.
    call("ocr.saveText", {{"fileHash", hash}, {"pageNumber", 1}, {"text", "Quarterly invoice corrected"}});
    engine.session().wait_idle();
    json after = call("ocr.cachedFull", {{"fileHash", hash}})["pages"]["1"];
    EXPECT_EQ(after["text"], "Quarterly invoice corrected");
    // Putting the old text back and comparing whole records shows that the edit left the word
    // boxes and the remaining fields as they were.
    after["text"] = before["text"];
    EXPECT_EQ(after, before);
    EXPECT_NE(page_text(1).find("corrected"), std::string::npos);

    // The copy carries the words where the picture shows them and the corrected text.
    const auto copy = call("ocr.searchableCopy", {{"fileHash", hash}});
    EXPECT_EQ(copy["name"], "scan (searchable).pdf");
    EXPECT_EQ(copy["pages"], 1);
    const auto blob = engine.blobs().get(copy["blobId"].get<std::string>());
    ASSERT_TRUE(blob);
    const test::PdfFile file(*blob->bytes);
    EXPECT_NE(file.text(1).find("corrected"), std::string::npos);
    std::vector<std::string> words;
    // "invoice" occurs in both the recognised and the corrected text, so this looks for placed
    // words, while the check on "corrected" above covers the user's edit.
    for (const auto& w : ocr::test::placed_words(*blob->bytes)) words.push_back(w.text);
    EXPECT_NE(std::find(words.begin(), words.end(), "invoice"), words.end());

    call("ocr.clearFile", {{"fileHash", hash}});
    engine.session().wait_idle();
    EXPECT_EQ(call("ocr.pageCount", {{"fileHash", hash}})["count"], 0);
    // Clearing undoes all three effects: the record count drops to 0, the page is listed as
    // scanned again, and the corrected text leaves the session.
    EXPECT_EQ(call("ocr.scannedPages", {{"fileHash", hash}}), (json{{"pages", {1}}, {"ready", true}}));
    EXPECT_EQ(page_text(1).find("corrected"), std::string::npos);
}

// Nothing listens on the discard port of the loopback interface.
class UnreachableServiceTest : public OcrRunCommandsBase {
protected:
    UnreachableServiceTest() : OcrRunCommandsBase("http://127.0.0.1:9") {}
};

// A service that cannot be reached does not make the page fail. The run falls back to the local
// engine, reports "device" as its mode, and its text reaches the session as after a service run.
TEST_F(UnreachableServiceTest, TheRunRecognisesOnTheDeviceAndSaysSo) {
    const auto hash = open(scanned_invoice());
    const auto finished = run({{"fileHash", hash}});
    EXPECT_EQ(finished["mode"], "device");
    EXPECT_EQ(finished["failedPages"], json::array());
    EXPECT_EQ(finished["ocrPages"], json::array({1}));
    EXPECT_NE(page_text(1).find("invoice"), std::string::npos) << page_text(1);
}
