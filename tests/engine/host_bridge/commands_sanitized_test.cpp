// Sanitised copies through the commands, on an open document and against the fake AI service:
// the scan and the kept copy, and which text the panel's questions and summary send (checked in
// the service's request log) for each model class and choice; the redaction's mark.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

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

// Runs the sanitised-copy commands on a whole engine whose AI service is a fake, and checks which
// text leaves for that service. The fixture opens a two-page letter with the address on its first
// page; its helpers then ask a question or request a summary and join the chunks of the request
// logged last. A test opens the letter first, because the commands are keyed by the file hash that
// step returns. Questions finish asynchronously, so each is paired with its completion event
// through a running count held in the fixture.
constexpr const char* kAddress = "jane@doe.org";
constexpr const char* kAnonymized = "claude-opus-4-6";
constexpr const char* kPrivate = "qwen3-4b";

// Counts the bus's events of one name and waits for the n-th without polling.
class EventCounter {
public:
    EventCounter(core::EventBus& bus, std::string name) : name_(std::move(name)) {
        bus.subscribe([this](const std::string& name, const json& payload) {
            // The handler is called for other events of the bus too, so the name is checked before
            // locking. name_ does not change after construction and can be read without the mutex.
            if (name != name_) return;
            std::lock_guard lock(m_);
            payloads_.push_back(payload);
            cv_.notify_all();
        });
    }
    // Counts from 1. Payloads are stored as they arrive, so an event that came before the call is
    // found at once. After 20 seconds without the n-th event the result is a JSON null, which lets
    // the caller fail instead of hanging.
    json wait_for(std::size_t n) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return payloads_.size() >= n; })) return nullptr;
        return payloads_[n - 1];
    }

private:
    std::string name_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<json> payloads_;
};

// The order of the members matters: the engine's options take raw pointers to both limiters and
// the fake's URL, and the completion counter subscribes to the engine's bus. Members are built top
// down and destroyed in reverse, so the limiters and the fake outlive the engine that uses them.
class SanitizedCommandsTest : public testing::Test {
protected:
    test::ScopedEnv env;
    std::unique_ptr<storage::RateLimiter> limiter = storage::createRateLimiter(100, 60000);
    std::unique_ptr<storage::RateLimiter> uploads = storage::createRateLimiter(100, 60000);
    test::TempDir dir;
    FakeAiService fake;
    Engine engine{dir.path(), {.upload_limiter = uploads.get(), .ai_limiter = limiter.get(), .ai_service_url = fake.url()}};
    EventCounter completed{engine.events(), "kelvra:ai-stream-complete"};
    // Questions asked so far in this test, which is also the number of the completion event the
    // latest one waits for. Summaries do not touch it.
    std::size_t asked = 0;

    SanitizedCommandsTest() { env.without_session_bus(); }

    std::string open_letter() {
        auto pdf = test::build_pdf({test::PageSpec{612, 792, 0, {{72, 700, 12, std::string("Contact ") + kAddress + " about the lease"}}},
                                    test::PageSpec{612, 792, 0, {{72, 700, 12, "The lease fee is 40 EUR a month"}}}});
        auto blob = engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), "letter.pdf", "application/pdf");
        engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", "letter.pdf"}, {"type", "application/pdf"}});
        // Loading goes on after the command returns; the hash and the text chunks are read only
        // once the session is idle.
        engine.session().wait_idle();
        return engine.session().fileHash();
    }
    json call(const std::string& name, const json& args) { return engine.commands().call(name, args); }

    // The text of the chunks the last question sent, joined.
    std::string sent_by_question(const std::string& hash, const std::string& model, bool useSanitized) {
        call("panel.ask", {{"fileHash", hash}, {"question", "Who is the contact for the lease?"}, {"model", model},
                           {"useSanitized", useSanitized}});
        // The count goes up before the wait, so the second question waits for event 2; waiting for
        // event 1 again would succeed at once on the earlier answer.
        EXPECT_NE(completed.wait_for(++asked), nullptr);
        return joined(fake.requests(FakeAiService::kChatStream).back().json_body());
    }
    std::string sent_by_summary(const std::string& hash, const std::string& model, bool useSanitized) {
        call("panel.summary", {{"fileHash", hash}, {"model", model}, {"useSanitized", useSanitized}});
        // Nothing is awaited here: the request is expected in the log by the time the summary
        // command returns.
        return joined(fake.requests(FakeAiService::kChat).back().json_body());
    }
    static std::string joined(const json& body) {
        std::string out;
        // at() throws if a field is missing, so a body without chunks fails the test. Joining it
        // to an empty string would let the check that the address is absent pass for the wrong
        // reason.
        for (const json& c : body.at("chunks")) out += c.at("text").get<std::string>() + "\n";
        return out;
    }
};

}  // namespace

TEST_F(SanitizedCommandsTest, ScannedAndConfirmedTextGoesToAnonymisedModelsOnlyWhenChosen) {
    const auto hash = open_letter();
    // With no scan or mark yet, both keys are present and null.
    EXPECT_EQ(call("sanitized.get", {{"fileHash", hash}}), (json{{"document", nullptr}, {"summary", nullptr}}));

    const json review = call("sanitized.scan", {{"fileHash", hash}});
    const json detectorSaw = fake.requests(FakeAiService::kDetectPii).at(0).json_body()["chunks"];
    EXPECT_EQ(detectorSaw.size(), engine.session().textChunks().size());  // every chunk, in order
    EXPECT_EQ(review["selected"], json::array({kAddress}));
    EXPECT_EQ(review["groups"][0]["type"], "EMAIL");
    EXPECT_EQ(review["groups"][0]["entities"].size(), 1u);

    // The scan's own findings and preselection are passed back unchanged, as if the user had
    // accepted the proposal.
    const json stored = call("sanitized.apply", {{"fileHash", hash}, {"riskLevel", review["riskLevel"]},
                                                 {"entities", review["entities"]}, {"selected", review["selected"]}});
    EXPECT_EQ(stored["sanitizedChunks"].size(), engine.session().textChunks().size());
    EXPECT_EQ(call("sanitized.get", {{"fileHash", hash}})["summary"]["totalEntities"], 1);

    struct Case {
        const char* model;
        bool useSanitized;
        bool expectSanitized;
    };
    // The third case shows that the choice alone is not enough: with the private model the
    // original text is sent even though the sanitised version was asked for.
    for (const Case& c : {Case{kAnonymized, true, true}, Case{kAnonymized, false, false}, Case{kPrivate, true, false}}) {
        SCOPED_TRACE(std::string(c.model) + (c.useSanitized ? " with the sanitised version" : " without"));
        // A braced list is evaluated left to right, so the question and then the summary are both
        // sent before the first check runs.
        for (const std::string& sent : {sent_by_question(hash, c.model, c.useSanitized), sent_by_summary(hash, c.model, c.useSanitized)}) {
            // Comparing two booleans checks both directions: the address must be missing when
            // sanitised text is expected, and present when it is not.
            EXPECT_EQ(sent.find(kAddress) == std::string::npos, c.expectSanitized) << sent;
            EXPECT_EQ(sent.find("[EMAIL]") != std::string::npos, c.expectSanitized) << sent;
            EXPECT_NE(sent.find("Contact"), std::string::npos) << sent;  // the rest of the text goes as it is
        }
    }
}

TEST_F(SanitizedCommandsTest, ARedactionMarkIsAnnouncedAndLeavesTheTextAsExtracted) {
    const auto hash = open_letter();
    // Subscribed before the mark is made, since the event could otherwise be published with nobody
    // counting.
    EventCounter redacted(engine.events(), "pii-redaction-complete");
    const json entities = json::array({{{"type", "EMAIL"}, {"value", kAddress}, {"redactedValue", "[EMAIL]"}, {"page", 1}}});
    const json mark = call("sanitized.markPdfRedacted", {{"fileHash", hash}, {"riskLevel", "medium"}, {"entities", entities}});
    EXPECT_EQ(mark["pdfRedacted"], true);
    // The whole payload is compared, so the event carries the file hash and none of the redacted
    // values.
    EXPECT_EQ(redacted.wait_for(1), (json{{"fileHash", hash}}));
    const json got = call("sanitized.get", {{"fileHash", hash}});
    EXPECT_EQ(got["document"]["pdfRedacted"], true);
    // A mark stores a document entry with an empty chunk list, which is what makes the question
    // below fall back to the extracted text.
    EXPECT_EQ(got["document"]["sanitizedChunks"], json::array());
    EXPECT_EQ(got["summary"]["entityCounts"]["EMAIL"], 1);
    // No sanitised chunks: the document's own text goes (a redacted file no longer holds the values).
    EXPECT_NE(sent_by_question(hash, kAnonymized, true).find(kAddress), std::string::npos);

    call("sanitized.clear", {{"fileHash", hash}});
    EXPECT_EQ(call("sanitized.get", {{"fileHash", hash}})["document"], nullptr);
}
