// ocr.run and ocr.cancel on the open document, against the fake AI service: the events the view
// follows, and the text pipeline taking in the new OCR text.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "host_bridge/engine.h"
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
    // The handler keeps a pointer to this object, so the object must stay where it is while events
    // arrive.
    explicit OcrEvents(core::EventBus& bus) {
        bus.subscribe([this](const std::string& name, const json& payload) {
            // rfind from position 0 is a prefix test; events of other kinds are dropped before the
            // lock is taken.
            if (name.rfind("kelvra:ocr-", 0) != 0) return;
            std::lock_guard lock(m_);
            events_.emplace_back(name, payload);
            // Wakes a waiting finished call, which then looks through the list again.
            cv_.notify_all();
        });
    }
    // The first "kelvra:ocr-finished" of `run_id`.
    json finished(const std::string& run_id) {
        std::unique_lock lock(m_);
        json out;
        // The condition is checked before sleeping, so an event that arrived before the call is
        // found as well. After 30 seconds without one the result stays null, which makes the
        // caller's comparison fail instead of hanging the test.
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
    // Searches from the newest event backwards and gives null if the event was never seen.
    json last(const std::string& name) {
        std::lock_guard lock(m_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->first == name) return it->second;
        return nullptr;
    }

private:
    // Guards events_, which the bus handler fills while a test may be waiting or reading.
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, json>> events_;
};

// Members are built in order: the limiter, the directory and the fake service before the engine
// that uses them, and the listener after the engine whose bus it joins.
class OcrRunCommandsTest : public testing::Test {
protected:
    test::ScopedEnv env;
    std::unique_ptr<storage::RateLimiter> uploads = storage::createRateLimiter(100, 60000);
    test::TempDir dir;
    FakeAiService fake;
    Engine engine{dir.path(), {.upload_limiter = uploads.get(), .ai_service_url = fake.url()}};
    // Subscribed before a test body runs, so even the first events of a run are recorded.
    OcrEvents events{engine.events()};

    OcrRunCommandsTest() { env.without_session_bus(); }

    // A page of text and a blank page (what a scan without a text layer reads as).
    std::string open() {
        // The second page is a default PageSpec without lines, so text extraction finds nothing on
        // it.
        auto pdf = test::build_pdf({test::PageSpec{612, 792, 0, {{72, 700, 12, "Cover letter"}}}, test::PageSpec{}});
        auto blob = engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), "scan.pdf", "application/pdf");
        engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", "scan.pdf"}, {"type", "application/pdf"}});
        // Loading goes on after the command has returned. Waiting here ensures that the hash and
        // the text chunks belong to the finished document.
        engine.session().wait_idle();
        return engine.session().fileHash();
    }
    // Joins the chunks of one page in the session's order; a page without chunks gives an empty
    // string.
    std::string page_text(int page) {
        std::string out;
        for (const auto& c : engine.session().textChunks())
            if (c.pageNumber == page) out += c.content;
        return out;
    }
};

}  // namespace

// Follows one page from no text, through OCR, to text in the session. The order matters: wait for
// the run to finish, then for the session to settle, and then read the chunks.
TEST_F(OcrRunCommandsTest, ARunReportsProgressStoresTheTextAndTheDocumentIsExtractedAgain) {
    const auto hash = open();
    // The starting point: without it, text found later might have been there all along.
    EXPECT_EQ(page_text(2), "");
    // The command answers with the run's id, and the outcome arrives later as an event carrying
    // that id.
    auto run_id = engine.commands().call("ocr.run", {{"fileHash", hash}, {"pages", {2}}})["runId"].get<std::string>();
    auto finished = events.finished(run_id);
    EXPECT_EQ(finished, (json{{"runId", run_id}, {"ocrPages", {2}}, {"failedPages", json::array()}, {"message", nullptr}, {"cancelled", false}}));
    // The final progress report: one page of one done and no batch left in work.
    EXPECT_EQ(events.last("kelvra:ocr-progress"), (json{{"runId", run_id}, {"total", 1}, {"done", 1}, {"currentBatch", json::array()}}));
    auto names = events.names();
    // If the completed event never came, find returns the end of the list, which is not before the
    // finished event, so this check covers its presence as well as its order.
    EXPECT_LT(std::find(names.begin(), names.end(), "kelvra:ocr-completed"), std::find(names.begin(), names.end(), "kelvra:ocr-finished"));
    // The new OCR text starts another extraction, and the chunks are current once that has ended.
    engine.session().wait_idle();
    EXPECT_NE(page_text(2).find("Recognised text of the page."), std::string::npos);

    // Device-only: nothing leaves, and a run over cached pages stores nothing new.
    fake.reset();
    run_id = engine.commands().call("ocr.run", {{"fileHash", hash}, {"localOnly", true}})["runId"].get<std::string>();
    finished = events.finished(run_id);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(finished["failedPages"], json::array());
}

// A run needs the hash of the open document. No document is opened here, so any hash is refused
// before a run starts.
TEST_F(OcrRunCommandsTest, OnlyTheOpenDocumentRunsAndUnknownRunsDoNotCancel) {
    try {
        engine.commands().call("ocr.run", {{"fileHash", "not-open"}});
        // Without this line a call that does not throw would pass unnoticed.
        ADD_FAILURE() << "ran OCR on a document that is not open";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "No PDF file available");
    }
    // An unknown run is an ordinary answer, not an error.
    EXPECT_EQ(engine.commands().call("ocr.cancel", {{"runId", "nope"}}), (json{{"cancelled", false}}));
}
