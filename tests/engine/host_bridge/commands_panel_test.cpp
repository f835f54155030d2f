// The document panel's commands on an open document, against the fake AI service: the summary,
// the shared AI rate limit, the vision path, the document profile, the status and the export.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/builtin_models.h"
#include "ai/model_registry.h"
#include "host_bridge/engine.h"
#include "storage/input_policy.h"
#include "storage/kv_store.h"
#include "support/command_calls.h"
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

// The shape of a successful reply from the AI service: the payload sits under "data". Refusals in
// these tests are written out by hand, with "ok" false and a message.
json envelope(json data) { return json{{"ok", true}, {"data", std::move(data)}}; }

// Events of the bus with the given names, in order, waited for without polling.
class EventLog {
public:
    // Starts listening as soon as it is built, so create it before the command whose events
    // matter. The handler keeps a pointer to this object, which must therefore stay alive while
    // events can still arrive. The names are fixed before subscribing and just read afterwards, so
    // they are checked without the lock.
    EventLog(core::EventBus& bus, std::vector<std::string> names) : names_(std::move(names)) {
        bus.subscribe([this](const std::string& name, const json& payload) {
            if (std::find(names_.begin(), names_.end(), name) == names_.end()) return;
            // Events may be published from another thread than the one that waits, so the list is
            // guarded.
            std::lock_guard lock(m_);
            events_.emplace_back(name, payload);
            cv_.notify_all();
        });
    }
    // Counts from 1: wait_for(2) returns the second matching event. The condition is tested before
    // sleeping, so an event that came earlier is not missed. After 20 seconds it gives up and
    // returns an empty name and null, which makes the caller's check fail instead of hanging the
    // run.
    std::pair<std::string, json> wait_for(std::size_t n) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= n; })) return {};
        return events_[n - 1];
    }
    // Returns a copy made under the lock. It doesn't wait, so call it once the events are known to
    // have been published.
    std::vector<std::pair<std::string, json>> all() {
        std::lock_guard lock(m_);
        return events_;
    }

private:
    std::vector<std::string> names_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, json>> events_;
};

// An engine with its own data directory, a fake AI service and a limiter whose clock the test
// sets. The member order matters: the engine gets raw pointers to the limiters and the address of
// the fake, so these must be built before it. C++ destroys members in reverse order, so the engine
// also goes first.
class PanelCommandsTest : public testing::Test {
protected:
    test::NoSessionBus no_bus;
    // Time for the AI limiter, in milliseconds. It stands still until a test moves it, so limits
    // can be tested without sleeping.
    double now_ms = 1'000'000;
    // Ten requests per 60,000 ms, shared by whatever uses the AI service.
    std::unique_ptr<storage::RateLimiter> limiter = storage::createRateLimiter(10, 60000, [this] { return now_ms; });
    std::unique_ptr<storage::RateLimiter> uploads = storage::createRateLimiter(100, 60000);
    test::TempDir dir;
    FakeAiService fake;
    Engine engine{dir.path(), {.upload_limiter = uploads.get(), .ai_limiter = limiter.get(), .ai_service_url = fake.url()}};

    // Opens a document the way the application does, through a blob and the load command, and
    // waits until its text is ready. The returned hash is what the panel commands take to name the
    // document.
    std::string open(const std::vector<test::PageSpec>& pages, const std::string& name = "lease.pdf") {
        auto pdf = test::build_pdf(pages);
        auto blob = engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), name, "application/pdf");
        engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", name}, {"type", "application/pdf"}});
        engine.session().wait_idle();
        return engine.session().fileHash();
    }
    // The first page has text and the second has none, so the second counts as scanned.
    std::string open_lease() {
        return open({test::PageSpec{612, 792, 0, {{72, 700, 12, "The monthly fee is 40 EUR, due on the first of each month."}}},
                     test::PageSpec{612, 792, 0, {}}});
    }
    // Calls the command directly, without the router, so a refusal comes out as an exception. Use
    // error_of where one is expected.
    json call(const std::string& name, const json& args) { return engine.commands().call(name, args); }
    std::string error_of(const std::string& name, const json& args) {
        return test::command_error(engine.commands(), name, args);
    }
};

}  // namespace

TEST_F(PanelCommandsTest, TheSummaryIsAskedForTheFirstChunkAndKeptInTheTextCache) {
    // Nothing is open yet, so the hash matches no text, and the command is refused before anything
    // is sent.
    EXPECT_EQ(error_of("panel.summary", {{"fileHash", "another"}}), "No text extracted from PDF yet");
    const auto hash = open_lease();
    auto status = call("panel.status", {{"fileHash", hash}});
    EXPECT_EQ(status["chunkCount"], engine.session().textChunks().size());
    EXPECT_EQ(status["page1HasText"], true);
    EXPECT_EQ(status["scannedPages"], json({2}));  // no text and no OCR result
    EXPECT_EQ(status["summary"], nullptr);
    EXPECT_EQ(status["visionModel"], "google-gemma-4-26b-a4b-it");

    // The reply is set up before the call, because the command returns just when the service has
    // answered.
    fake.script(FakeAiService::kChat, test::FakeReply::json(envelope({{"answer", "A flat lease at 40 EUR."}})));
    EXPECT_EQ(call("panel.summary", {{"fileHash", hash}, {"model", "qwen3-4b"}}), (json{{"summary", "A flat lease at 40 EUR."}}));
    auto sent = fake.requests(FakeAiService::kChat).at(0).json_body();
    EXPECT_EQ(sent["mode"], "summary");
    EXPECT_EQ(sent["model"], "qwen3-4b");
    EXPECT_EQ(sent["temperature"], 0.3);
    EXPECT_EQ(sent["maxOutputTokens"], 16000);
    // Just one chunk goes out, from page 1; the summary doesn't send the whole document.
    ASSERT_EQ(sent["chunks"].size(), 1u);
    EXPECT_EQ(sent["chunks"][0]["page"], 1);
    EXPECT_NE(sent["chunks"][0]["text"].get<std::string>().find("40 EUR"), std::string::npos);
    // The status now returns the summary without a further request, so it was kept under the
    // document's hash.
    EXPECT_EQ(call("panel.status", {{"fileHash", hash}})["summary"], "A flat lease at 40 EUR.");

    // Empty answers and refusals reach the panel as their raw texts; the kept summary stays.
    for (const auto* blank : {"", "  ", "undefined", "null"}) {
        fake.script(FakeAiService::kChat, test::FakeReply::json(envelope({{"answer", blank}})));
        EXPECT_EQ(error_of("panel.summary", {{"fileHash", hash}}), "AI returned empty response") << blank;
    }
    fake.script(FakeAiService::kChat, test::FakeReply::json({{"ok", false}, {"message", "Model overloaded"}}, 503));
    EXPECT_EQ(error_of("panel.summary", {{"fileHash", hash}}), "Model overloaded");
    // None of the five failures above may overwrite or delete the good summary.
    EXPECT_EQ(call("panel.status", {{"fileHash", hash}})["summary"], "A flat lease at 40 EUR.");
}

TEST_F(PanelCommandsTest, QuestionsAndSummariesShareTheAiRateLimit) {
    const auto hash = open_lease();
    EventLog streams(engine.events(), {"kelvra:ai-stream-complete", "kelvra:ai-stream-error"});
    // Five summaries and, below, five questions use up exactly the ten requests the limiter
    // allows.
    for (int i = 0; i < 5; ++i) call("panel.summary", {{"fileHash", hash}});
    for (int i = 1; i <= 5; ++i) {
        auto started = call("panel.ask", {{"fileHash", hash}, {"question", "Which fee applies?"}});
        // Waiting for each stream before asking again keeps the events in step with the questions.
        // It also makes the journal's last entry belong to this very request, as compared below.
        auto [name, payload] = streams.wait_for(i);
        ASSERT_EQ(name, "kelvra:ai-stream-complete");
        ASSERT_EQ(payload["streamId"], started["streamId"]);
        // What was sent, and where: the journal's own entry for this request.
        EXPECT_EQ(payload["egress"]["host"], "127.0.0.1:" + std::to_string(fake.port()));
        EXPECT_EQ(payload["egress"]["feature"], "ai.chat-stream");
        EXPECT_EQ(payload["egress"], call("egress.list", json::object()).back());
    }
    // The clock has not moved since the first request, so the whole window of 60 seconds is still
    // to wait.
    const std::string wait = "Please wait 60 seconds before making another API request";
    EXPECT_EQ(error_of("panel.summary", {{"fileHash", hash}}), wait);
    EXPECT_EQ(error_of("panel.ask", {{"fileHash", hash}, {"question", "Which fee applies?"}}), wait);
    // The two refused calls did not reach the service: it still counts ten requests.
    EXPECT_EQ(fake.requests(FakeAiService::kChat).size() + fake.requests(FakeAiService::kChatStream).size(), 10u);
    // One millisecond past the window, the earlier requests no longer count and a summary goes
    // through again.
    now_ms += 60001;
    EXPECT_EQ(call("panel.summary", {{"fileHash", hash}}).contains("summary"), true);
}

TEST_F(PanelCommandsTest, AStreamThatFailsCarriesItsEgressEntry) {
    const auto hash = open_lease();
    EventLog streams(engine.events(), {"kelvra:ai-stream-complete", "kelvra:ai-stream-error"});
    // A plain HTTP failure instead of a stream. The ask itself still starts normally; the failure
    // arrives later as an event.
    fake.script(FakeAiService::kChatStream, test::FakeReply::json({{"error", "boom"}}, 500));
    call("panel.ask", {{"fileHash", hash}, {"question", "Which fee applies?"}});
    auto [name, payload] = streams.wait_for(1);
    EXPECT_EQ(name, "kelvra:ai-stream-error");
    // The failed request has its journal entry too, with the service's own status, so the panel
    // can show what was sent even when no answer came.
    EXPECT_EQ(payload["egress"]["status"], 500);
    EXPECT_EQ(payload["egress"]["path"], "/api/ai");
    EXPECT_GT(payload["egress"]["id"].get<std::int64_t>(), 0);
}

TEST_F(PanelCommandsTest, AnImageOnlyDocumentSendsItsFirstEightPagesToTheVisionModel) {
    EXPECT_EQ(error_of("panel.askVision", {{"fileHash", "none"}, {"question", "What happens?"}}),
              "No PDF file available for vision mode");
    // Twenty pages without text lines, more than the vision path sends, so that its limit shows.
    const auto hash = open(std::vector<test::PageSpec>(20, test::PageSpec{300, 400, 0, {}, true}), "comic.pdf");
    ASSERT_EQ(engine.session().state()["isImageOnly"], true);
    json ask = {{"fileHash", hash}, {"question", " What happens? "}, {"model", "claude-opus-4-6"}, {"temperature", 0.7}};
    // For an image-only document, ask doesn't answer; it names the path to take. The caller then
    // repeats the same arguments with askVision.
    EXPECT_EQ(call("panel.ask", ask), (json{{"path", "vision"}}));

    EventLog phases(engine.events(), {"kelvra:panel-vision-phase"});
    fake.script(FakeAiService::kChat, test::FakeReply::json(envelope({{"answer", "A chase [p. 2]"}, {"citedPages", {2}}})));
    auto result = call("panel.askVision", ask);
    auto sent = fake.requests(FakeAiService::kChat).at(0).json_body();
    EXPECT_EQ(sent["mode"], "vision");
    // The caller asked for another model, but the request goes to the vision model, and the result
    // and the stored turn name the one really used.
    EXPECT_EQ(sent["model"], "google-gemma-4-26b-a4b-it");
    // The question is sent with its spaces, while the turn stored below has them trimmed.
    EXPECT_EQ(sent["question"], " What happens? ");
    EXPECT_EQ(sent["temperature"], 0.7);
    EXPECT_EQ(sent["maxOutputTokens"], 16000);
    // Of the 20 pages, the first eight are sent, in page order and numbered from 1.
    ASSERT_EQ(sent["images"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sent["images"][i]["page"], i + 1);
        EXPECT_TRUE(sent["images"][i]["base64"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
    }
    EXPECT_EQ(result["pages"], json({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(result["answer"], "A chase [p. 2]");
    EXPECT_EQ(result["model"], "google-gemma-4-26b-a4b-it");
    auto turns = call("panel.conversation", {{"fileHash", hash}})["conversation"]["turns"];
    ASSERT_EQ(turns.size(), 1u);
    // The result carries the stored turn itself, so the view can add it without reading the
    // conversation again.
    EXPECT_EQ(turns[0], result["turn"]);
    EXPECT_EQ(turns[0]["question"], "What happens?");
    EXPECT_EQ(turns[0]["scope"], "document");
    EXPECT_EQ(turns[0]["citations"], json({2}));
    EXPECT_EQ(turns[0]["model"], "google-gemma-4-26b-a4b-it");

    // A refusal: its message, no turn, and the phase back to idle.
    fake.script(FakeAiService::kChat, test::FakeReply::json({{"ok", false}, {"message", "Vision model busy"}}, 503));
    EXPECT_EQ(error_of("panel.askVision", ask), "Vision model busy");
    // Still the one turn from the first call; a failed question leaves no half-filled entry.
    EXPECT_EQ(call("panel.conversation", {{"fileHash", hash}})["conversation"]["turns"].size(), 1u);
    std::vector<std::string> seen;
    for (auto& [name, payload] : phases.all()) seen.push_back(payload["phase"]);
    // Two runs with three phases each. The failed run must end in "idle" as well, or a view that
    // follows the phases would show it as still working.
    EXPECT_EQ(seen, (std::vector<std::string>{"rendering", "analyzing", "idle", "rendering", "analyzing", "idle"}));
}

TEST_F(PanelCommandsTest, OnePageImageIsAnalysedWithTheChosenModel) {
    EXPECT_EQ(error_of("panel.extractPage", {{"page", 1}}), "No PDF file available for vision mode");
    open_lease();
    // The image has two pixels per point: 612 × 2 = 1224 and 792 × 2 = 1584. A blank page still
    // renders.
    EXPECT_EQ(call("panel.extractPage", {{"page", 2}}), (json{{"page", 2}, {"width", 1224}, {"height", 1584}}));
    // The lease has two pages, so page 3 gives no image and the command reports that.
    EXPECT_EQ(error_of("panel.extractPage", {{"page", 3}}), "Could not render any pages to images");

    fake.script(FakeAiService::kChat, test::FakeReply::json(envelope({{"answer", "A table of fees"}, {"citedPages", {1}}})));
    // Here the chosen model is used as given, unlike the question about the whole document. The
    // spaces around the question are trimmed before sending.
    json args = {{"page", 1}, {"question", "  Extract and transcribe all text visible in this image. "}, {"model", "qwen3-vl-235b-a22b"}};
    EXPECT_EQ(call("panel.analyzeImage", args), (json{{"answer", "A table of fees"}, {"citedPages", {1}}}));
    auto sent = fake.requests(FakeAiService::kChat).at(0).json_body();
    EXPECT_EQ(sent["model"], "qwen3-vl-235b-a22b");
    EXPECT_EQ(sent["question"], "Extract and transcribe all text visible in this image.");
    EXPECT_EQ(sent["temperature"], 0.3);
    ASSERT_EQ(sent["images"].size(), 1u);
    // A refusal without a message of its own: the user gets the general text, not an empty one.
    fake.script(FakeAiService::kChat, test::FakeReply::json({{"ok", false}}, 400));
    EXPECT_EQ(error_of("panel.analyzeImage", args), "Something went wrong. Please try again.");

    auto models = call("panel.visionModels", json::object());
    EXPECT_EQ(models["recommended"], "google-gemma-4-26b-a4b-it");
    std::vector<std::string> priv, frontier;
    for (auto& m : models["private"]) priv.push_back(m["id"]);
    for (auto& m : models["frontier"]) frontier.push_back(m["id"]);
    std::vector<std::string> expected_private, expected_frontier;
    // The expected lists come from the registry, in its order: "anonymized" models are offered as
    // frontier, the others as private. The two checks at the end make sure that the comparison did
    // not pass on empty lists.
    for (const auto& m : engine.ai().models().get_vision_models())
        (m.privacy == "anonymized" ? expected_frontier : expected_private).push_back(m.id);
    EXPECT_EQ(priv, expected_private);
    EXPECT_EQ(frontier, expected_frontier);
    EXPECT_NE(std::find(priv.begin(), priv.end(), "google-gemma-4-26b-a4b-it"), priv.end());
    EXPECT_FALSE(frontier.empty());
}

TEST_F(PanelCommandsTest, TheProfileClassifiesOnRequestOnce) {
    // The flagship model under a name with a remark, as a synced list may carry it.
    json cached = {{"models", json::array()}, {"fetchedAt", ai::system_now_ms()}, {"version", "1.0"}};
    for (auto m : ai::builtin_models()) {
        if (m.id == "zai-org-glm-5") m.name = "GLM 5 (Flagship)";
        cached["models"].push_back(m);
    }
    // The list has to be in the store before the registry is told to reload, because
    // load_from_cache reads from there.
    engine.kv().set(ai::ModelRegistry::kCacheKey, cached.dump());
    engine.ai().models().load_from_cache();

    const auto hash = open_lease();
    EXPECT_TRUE(fake.requests().empty());  // opening sends nothing
    fake.script(FakeAiService::kClassify,
                test::FakeReply::json(envelope({{"type", "legal"}, {"confidence", 0.9}, {"reasoning", "A lease"}})));
    auto profile = call("panel.profile", {{"fileHash", hash}});
    EXPECT_EQ(profile["analysis"]["recommendedDefaultMode"], "text");
    EXPECT_EQ(profile["classification"]["type"], "legal");
    // The type "legal" leads to the flagship model, and its name is shown without the remark in
    // brackets: "GLM 5 (Flagship)" becomes "GLM 5".
    EXPECT_EQ(profile["autoModel"], (json{{"id", "zai-org-glm-5"}, {"name", "GLM 5"}, {"type", "legal"}}));
    // The session holds the same two results, so other parts that read its state agree with the
    // panel.
    auto state = engine.session().state();
    EXPECT_EQ(state["documentClassification"], profile["classification"]);
    EXPECT_EQ(state["documentAnalysis"], profile["analysis"]);

    // The same call again must give the same profile from what was kept; the request count below
    // stays at one.
    EXPECT_EQ(call("panel.profile", {{"fileHash", hash}}), profile);
    EXPECT_EQ(fake.requests(FakeAiService::kClassify).size(), 1u);  // the kept one answered
    // A hash that isn't the open document gives three nulls, not an error.
    EXPECT_EQ(call("panel.profile", {{"fileHash", "another"}}),
              (json{{"analysis", nullptr}, {"classification", nullptr}, {"autoModel", nullptr}}));
}

TEST_F(PanelCommandsTest, TheConversationIsExportedAsABlobToDownload) {
    // No document is open under "h": conversations are kept by hash, so they can be exported
    // without their PDF.
    call("panel.addTurn", {{"fileHash", "h"}, {"turn", {{"question", "Fee?"}, {"answer", "40 EUR"}, {"citations", {1}}}}});
    auto out = call("panel.exportConversation",
                    {{"fileHash", "h"}, {"documentName", "Ann's Report (final).PDF"}, {"format", "json"}, {"exportDate", "today"}});
    EXPECT_EQ(out["mediaType"], "application/json");
    // The extension is dropped, whatever its case, and each run of characters unfit for the name
    // becomes one hyphen: "Ann's Report (final).PDF" turns into "Ann-s-Report-final".
    EXPECT_TRUE(out["name"].get<std::string>().starts_with("Ann-s-Report-final-conversation-"));
    // The command returns an id, not the bytes; the content is fetched from the blob store, as a
    // download would do.
    auto blob = engine.blobs().get(out["blob"]);
    ASSERT_TRUE(blob);
    auto body = json::parse(std::string(blob->bytes->begin(), blob->bytes->end()));
    // The export date is written as the caller passed it, with no parsing.
    EXPECT_EQ(body["metadata"]["exportDate"], "today");
    EXPECT_EQ(body["conversation"][0]["answer"], "40 EUR");
}
