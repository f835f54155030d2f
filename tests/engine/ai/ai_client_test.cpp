// Typed operations through the shared queue and the fake AI service: keys, priorities,
// fields, coalescing, replacement and the start rhythm, as seen by the service.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "ai_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Drives the typed client operations through the real request queue against a fake service, then
// checks what the service received and what the caller got back. Replies are scripted per route
// and handed out in order of arrival; a Gate holds a reply back so that a test can inspect the
// queue while a request is running. Tests wait for the fake to report a request before relying on
// it as running. This helper builds a complete question, so that tests vary only the mode and the
// text.
ai::AskDocumentRequest ask(const std::string& mode, const std::string& question = "") {
    ai::AskDocumentRequest r;
    r.file_hash = std::string(64, 'a');
    r.mode = mode;
    r.question = question;
    r.chunks = {{"Revenue grew 12% in 2024.", 3}};
    r.model = "zai-org-glm-5";
    r.temperature = 0.3;
    r.max_output_tokens = 800;
    return r;
}

// Builds a successful reply that the fake keeps back until the gate is opened, which keeps its
// request running for as long as the test needs.
FakeReply held(std::shared_ptr<Gate> gate, json data = {{"answer", "held answer"}}) {
    auto r = FakeReply::json({{"ok", true}, {"data", std::move(data)}});
    r.hold = std::move(gate);
    return r;
}

}  // namespace

TEST(AiClient, TwoSummaryCallsShareOneRequest) {
    // Joining a request that still waits (behind the cooldown) and one that already runs.
    for (bool while_running : {false, true}) {
        // New wiring for each pass, so no cooldown or scripted reply carries over from the first.
        AiWiring w;
        auto gate = std::make_shared<Gate>();
        w.fake.script(FakeAiService::kChat, held(gate, {{"answer", "The summary."}}));
        if (!while_running) {
            // Something else starts first, so the summary waits out the 300 ms cooldown.
            ai::ExtractTableRequest table;
            table.file_hash = "h";
            // Only the start of this request matters. It goes to another route, so the held chat
            // reply stays in place for the summary.
            w.client.extract_table(table);
        }
        auto first = w.client.ask_document(ask("summary"));
        if (while_running) {
            // Without the wait the summary might still be queued, and the pass would not test
            // joining a running request.
            ASSERT_TRUE(w.fake.wait_for_requests(1));
        }
        // Proves which case is being tested: 0 waiting means the summary has left the queue, 1
        // means it is held by the cooldown.
        EXPECT_EQ(w.queue.status().queue_length, while_running ? 0u : 1u);
        auto second = w.client.ask_document(ask("summary"));
        // Opened only after the second call, so the first cannot finish early and leave nothing to
        // join.
        gate->open();
        EXPECT_EQ(first.get()["answer"], "The summary.");
        EXPECT_EQ(second.get()["answer"], "The summary.");
        // Equal answers could also come from two requests; the count at the service shows that
        // there was one.
        EXPECT_EQ(w.fake.requests(FakeAiService::kChat).size(), 1u) << (while_running ? "running" : "waiting");
    }
}

TEST(AiClient, ASecondQuestionCancelsTheRunningFirst) {
    AiWiring w;
    // Never opened in this test, so the first question can end only by being cancelled.
    auto never = std::make_shared<Gate>();
    w.fake.script(FakeAiService::kChat, held(never, {{"answer", "stale answer"}}));
    w.fake.script(FakeAiService::kChat, FakeReply::json({{"ok", true}, {"data", {{"answer", "fresh answer"}}}}));

    auto first = w.client.ask_document(ask("qa", "What was revenue?"));
    // The first question must have reached the service, otherwise it would be replaced while
    // waiting and no transfer would be dropped.
    ASSERT_TRUE(w.fake.wait_for_requests(1));
    // Questions about one document share the key "chat:<hash>:qa" whatever their text, so this one
    // meets the first. Summaries with equal keys join; questions replace.
    auto second = w.client.ask_document(ask("qa", "What was revenue in 2024?"));

    EXPECT_EQ(failure_of(first), "Request was cancelled");
    EXPECT_EQ(second.get()["answer"], "fresh answer");
    auto sent = w.fake.requests(FakeAiService::kChat);
    // Two requests arrive, because the first was already sent when it was cancelled.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json_body()["question"], "What was revenue in 2024?");
    EXPECT_EQ(w.journal.entries().at(0).outcome, "cancelled");  // the transfer was really dropped
}

TEST(AiClient, FiveRequestsRunFourAtATimeAtLeast300msApart) {
    // Starts are timed where the queue makes them: the fake's arrival times add a delivery delay
    // that varies with the machine's load.
    std::mutex starts_mutex;
    // Declared before the wiring, as are the mutex and the counter, so they are destroyed after it
    // and a late callback still finds them.
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::size_t running = 0;
    AiWiring w({4, std::chrono::milliseconds(300), [&](std::size_t, std::size_t now_running) {
                    std::lock_guard lock(starts_mutex);
                    // The callback also reports finished requests. Only a rise in the running
                    // count is a start, so a change from 4 to 3 records nothing and the next one
                    // from 3 to 4 does.
                    if (now_running > running) starts.push_back(std::chrono::steady_clock::now());
                    running = now_running;
                }});
    // A first connection (outside the queue) so that no measured request pays for a cold start.
    w.client.list_service_models({});
    std::vector<std::shared_ptr<Gate>> gates;
    for (int i = 0; i < 5; ++i) {
        gates.push_back(std::make_shared<Gate>());
        // One gate for each reply, so a single slot can be freed while the others stay taken.
        w.fake.script(FakeAiService::kExtractTable, held(gates.back(), {{"csv", "a,b\n"}}));
    }
    std::vector<ai::RequestQueue::Result> results;
    for (int page = 1; page <= 5; ++page) {
        ai::ExtractTableRequest r;
        r.file_hash = "h";
        // The page is part of the key, so five different pages give five requests; equal ones
        // would be joined into one.
        r.page = page;
        results.push_back(w.client.extract_table(r));
    }
    ASSERT_TRUE(w.fake.wait_for_requests(5));  // the warm-up and four starts
    // Stable to read here, since all four running replies are still held: 4 active and 1 waiting
    // make up the five.
    auto status = w.queue.status();
    EXPECT_EQ(status.active_count, 4u);
    EXPECT_EQ(status.queue_length, 1u);
    EXPECT_EQ(status.max_concurrent, 4u);

    gates[0]->open();  // the first to arrive was given the first scripted reply
    // The warm-up and all five table requests. The fifth arrives while three of the first four are
    // still held.
    ASSERT_TRUE(w.fake.wait_for_requests(6));
    for (auto& g : gates) g->open();
    for (auto& r : results) EXPECT_EQ(r.get()["csv"], "a,b\n");

    auto log = w.fake.requests(FakeAiService::kExtractTable);
    ASSERT_EQ(log.size(), 5u);
    // Zero or more means that the first reply was answered before the fifth request arrived.
    EXPECT_GE(ms_between(log[0].answered, log[4].received), 0) << "the fifth waited for a free slot";
    // The callback writes the list under this lock, possibly from another thread, so it is read
    // under it too.
    std::lock_guard lock(starts_mutex);
    ASSERT_EQ(starts.size(), 5u);
    // Each time is taken just after the queue's own start time (a thread descheduled there can
    // make one gap look a little short, never long enough to hide a missing gap).
    constexpr long long kRecordingSlack = 10;
    // Five starts give four gaps, each of which must be at least 300 - 10 = 290 ms.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(ms_between(starts[i - 1], starts[i]), 300 - kRecordingSlack) << "start " << i;
}

TEST(AiClient, EachOperationHasItsKeyPriorityPathAndFields) {
    // One request at a time: a held blocker lets the others line up by priority.
    AiWiring w({1, milliseconds(0), nullptr});
    auto gate = std::make_shared<Gate>();
    w.fake.script(FakeAiService::kExtractFigure, held(gate, {{"explanation", "x"}}));

    ai::ExtractFigureRequest figure;
    figure.file_hash = "h";
    figure.page = 2;
    figure.rect = {0.1, 0.2, 0.5, 0.4};
    figure.density = 4;
    figure.extraction_density = "high";
    figure.context_hint = "Extract the series";
    figure.image_data_url = "data:image/png;base64,AAAA";
    figure.model = "google-gemma-4-26b-a4b-it";
    auto blocker = w.client.extract_figure(figure);
    // The blocker must hold the only slot before the rest are queued, or one of them could start
    // at once and escape the ordering.
    ASSERT_TRUE(w.fake.wait_for_requests(1));
    // The key of a figure names the page and the model, while the rectangle, the density and the
    // hint are left out of it.
    EXPECT_TRUE(w.queue.is_request_pending("extract-figure:h:2:google-gemma-4-26b-a4b-it"));

    ai::ExtractTableRequest table;
    table.file_hash = "h";
    table.page = 4;
    table.rect = {10, 20, 50, 30};
    table.region_text = "Name Value";
    table.model = "qwen3-vl-235b-a22b";
    ai::DetectPiiRequest pii;
    pii.file_hash = "h";
    // The chunks are on pages 7 and 8, and the key expected below ends in 7, the page of the
    // first.
    pii.chunks = {{"mail jane@example.com", 7}, {"later", 8}};
    // Longer than the 100 characters that go into the key, to show that the key is cut and the
    // text sent is not.
    std::string long_sample(150, 'x');

    std::vector<std::pair<std::string, ai::RequestQueue::Result>> queued;
    queued.emplace_back("extract-table:h:4", w.client.extract_table(table));
    queued.emplace_back("classify:" + std::string(100, 'x'), w.client.classify_document(long_sample));
    queued.emplace_back("detect-pii:h:7", w.client.detect_pii(pii));
    queued.emplace_back("chat:" + std::string(64, 'a') + ":summary", w.client.ask_document(ask("summary")));
    queued.emplace_back("chat:" + std::string(64, 'a') + ":qa", w.client.ask_document(ask("qa", "Why?")));
    for (auto& [key, result] : queued) EXPECT_TRUE(w.queue.is_request_pending(key)) << key;
    // With no chunks there is no first page to take, so the key ends in 0. It also differs from
    // the key of the other request, which keeps the two from being joined.
    ai::DetectPiiRequest no_chunks;
    no_chunks.file_hash = "h";
    auto empty_pii = w.client.detect_pii(no_chunks);
    EXPECT_TRUE(w.queue.is_request_pending("detect-pii:h:0"));

    gate->open();
    blocker.get();
    // Collecting each result ensures that all the requests have been served before the log is
    // read.
    for (auto& [key, result] : queued) result.get();
    empty_pii.get();

    auto log = w.fake.requests();
    std::vector<std::string> order;
    for (auto& r : log) order.push_back(r.route);
    // qa 10, pii 8 (in arrival order), table 5 and summary 5 in arrival order, classify 3
    EXPECT_EQ(order, (std::vector<std::string>{FakeAiService::kExtractFigure, FakeAiService::kChat,
                                               FakeAiService::kDetectPii, FakeAiService::kDetectPii,
                                               FakeAiService::kExtractTable, FakeAiService::kChat,
                                               FakeAiService::kClassify}));
    // Comparing the whole body also catches a field that is missing or should not be there.
    EXPECT_EQ(log[0].json_body(), (json{{"fileHash", "h"},
                                        {"page", 2},
                                        {"rect", {{"x", 0.1}, {"y", 0.2}, {"width", 0.5}, {"height", 0.4}}},
                                        {"density", 4},
                                        {"extractionDensity", "high"},
                                        {"contextHint", "Extract the series"},
                                        {"imageDataUrl", "data:image/png;base64,AAAA"},
                                        {"model", "google-gemma-4-26b-a4b-it"}}));
    // The question was queued after the table, the sample, the PII chunks and the summary, yet it
    // is the second request sent, right behind the blocker.
    EXPECT_EQ(log[1].json_body(), (json{{"fileHash", std::string(64, 'a')},
                                        {"mode", "qa"},
                                        {"question", "Why?"},
                                        {"chunks", {{{"text", "Revenue grew 12% in 2024."}, {"page", 3}}}},
                                        {"model", "zai-org-glm-5"},
                                        {"temperature", 0.3},
                                        {"maxOutputTokens", 800}}));
    EXPECT_EQ(log[2].json_body()["chunks"][0], (json{{"text", "mail jane@example.com"}, {"page", 7}}));
    // Indexes follow the order checked above: 4 is the table request and 6 is the classification.
    EXPECT_EQ(log[4].json_body()["rect"], (json{{"x", 10}, {"y", 20}, {"width", 50}, {"height", 30}}));
    EXPECT_EQ(log[4].json_body()["regionText"], "Name Value");
    // All 150 characters are sent; only the key was shortened.
    EXPECT_EQ(log[6].json_body(), (json{{"sampleText", long_sample}}));
}

TEST(AiClient, VisionQuestionsNeverFail) {
    AiWiring w;
    ai::AskVisionRequest v;
    v.file_hash = "h";
    v.question = "What does the diagram show?";
    v.images = {{"data:image/png;base64,AAAA", 1}};
    v.model = "google-gemma-4-26b-a4b-it";
    w.fake.script(FakeAiService::kChat, FakeReply::json({{"ok", true}, {"data", {{"answer", "A cycle."}, {"citedPages", {1}}}}}));
    w.fake.script(FakeAiService::kChat, FakeReply::json({{"ok", false}}, 503));

    // Returns the whole envelope with its "ok" field, unlike ask_document, whose result is the
    // content of "data" alone.
    EXPECT_EQ(w.client.ask_vision(v), (json{{"ok", true}, {"data", {{"answer", "A cycle."}, {"citedPages", {1}}}}}));
    // A 503 comes back as a record with an empty answer and a message to show, so the caller has
    // no exception to handle.
    EXPECT_EQ(w.client.ask_vision(v), (json{{"ok", false},
                                            {"data", {{"answer", ""}}},
                                            {"message", "Service is temporarily unavailable. Please try again."}}));
    auto body = w.fake.requests().at(0).json_body();
    EXPECT_EQ(body["mode"], "vision");
    // The field is called base64 but carries the complete data URL, prefix included.
    EXPECT_EQ(body["images"][0], (json{{"base64", "data:image/png;base64,AAAA"}, {"page", 1}}));
}

TEST(AiClient, ImageAnalysisCarriesTheUsersKeyOnlyFromTheImageScanView) {
    struct Key : ai::ProviderKeySource {
        std::string provider_key() const override { return "user-own-key"; }
    };
    AiWiring w;
    w.client.set_provider_keys(std::make_shared<Key>());
    ai::AnalyzeImagesRequest r;
    r.images = {{2, "data:image/png;base64,AAAA"}};
    r.mode = "describe";
    r.model = "qwen3-vl-235b-a22b";
    r.batch_size = 1;

    // The caller argument decides whether the user's key is attached. The request below is the
    // same apart from that argument.
    auto result = w.client.analyze_images(r, ai::ImageAnalysisCaller::ImageScanView, core::CancellationToken());
    EXPECT_EQ(result["results"][0]["pageNumber"], 2);
    w.client.analyze_images(r, ai::ImageAnalysisCaller::Ocr, core::CancellationToken());
    auto sent = w.fake.requests(FakeAiService::kAnalyzeImages);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].headers["x-venice-api-key"], "user-own-key");
    // The key source is still set, so the header is missing because of the caller and not for want
    // of a key.
    EXPECT_EQ(sent[1].headers.count("x-venice-api-key"), 0u);
    EXPECT_EQ(sent[0].headers.count("x-correlation-id"), 0u);
    EXPECT_EQ(sent[0].json_body(), (json{{"images", {{{"pageNumber", 2}, {"base64", "data:image/png;base64,AAAA"}}}},
                                         {"mode", "describe"},
                                         {"model", "qwen3-vl-235b-a22b"},
                                         {"batchSize", 1}}));
    // The key never goes anywhere else.
    w.client.ask_document(ask("qa", "q")).get();
    EXPECT_EQ(w.fake.requests(FakeAiService::kChat).at(0).headers.count("x-venice-api-key"), 0u);

    struct Case {
        FakeReply reply;
        const char* message;
    } failures[] = {{FakeReply::json({{"message", "Too many images"}}, 413), "Too many images"},
                    {FakeReply::text("<html>bad gateway</html>", "text/html", 502), "API error: 502"}};
    for (auto& f : failures) {
        // The "message" field of a JSON error is passed on as it is. The HTML body has none, so
        // the text is made from the status: "API error: 502".
        w.fake.script(FakeAiService::kAnalyzeImages, f.reply);
        try {
            w.client.analyze_images(r, ai::ImageAnalysisCaller::Ocr, core::CancellationToken());
            // Reached only if the call returns, which would otherwise let a missing exception go
            // unnoticed.
            ADD_FAILURE() << "expected " << f.message;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}
