// The OCR run against the fake AI service, over pages rendered from documents made here.
#include "ocr/ocr_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/ai/ai_fixture.h"
#include "host_bridge/panel_document.h"
#include "pdf/pdf_document.h"
#include "scanned_pages.h"
#include "storage/ocr_cache_store.h"
#include "support/storage_fixture.h"

namespace kelvra::ocr {
namespace {

using kelvra::test::FakeAiService;
using kelvra::test::FakeReply;
using kelvra::test::PageSpec;
using nlohmann::json;

// One fixed key for the runs and the cache, so a test can store records before a run and read them
// back after it.
constexpr const char* kHash = "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface";

// The service answers each page with the text `answer` gives for its number.
FakeReply answer_by_page(std::function<json(int page)> answer) {
    // The reply is built anew for each request from the pages it carries, so one fake answer
    // serves batches of whatever size and order. `answer` is copied into the callback because that
    // outlives this function.
    FakeReply reply;
    reply.build = [answer](const kelvra::test::RecordedRequest& r) {
        json results = json::array();
        const json body = r.json_body();
        for (const auto& image : body["images"]) {
            int page = image.value("pageNumber", 0);
            json result = {{"pageNumber", page}};
            // Merges the caller's fields into the result, so an answer can supply `ocrText` or
            // other fields without repeating the page number.
            result.update(answer(page));
            results.push_back(std::move(result));
        }
        return FakeReply::json({{"results", results}});
    };
    return reply;
}

struct OcrRunTest : ::testing::Test {
    // `cache` is built from the databases of `storage` and so has to be declared after it.
    kelvra::test::StorageFixture storage;
    kelvra::test::AiWiring ai;
    storage::OcrCacheStore cache{storage.storage.databases()};

    // Blank pages: quick for the local engine, and their text is whatever the fake says.
    OcrRunResult run(int page_count, std::vector<int> pages, OcrRunOptions options = {}) {
        return run_on(kelvra::test::build_pdf(std::vector<PageSpec>(static_cast<std::size_t>(page_count))), pages, std::move(options));
    }
    // Sets the hash and the pages itself, overwriting what the caller put in `options`. The pool
    // shares ownership of the PDF bytes, and the run draws its pages through a renderer made from
    // that pool.
    OcrRunResult run_on(core::Bytes pdf, std::vector<int> pages, OcrRunOptions options) {
        auto pool = std::make_shared<pdf::DocumentPool>(std::make_shared<const core::Bytes>(std::move(pdf)));
        options.fileHash = kHash;
        options.pages = std::move(pages);
        return run_ocr_on_pages({host_bridge::page_renderer(pool), cache, &ai.client}, options);
    }
    // Counts requests, not pages.
    std::size_t service_calls() { return ai.fake.requests(FakeAiService::kAnalyzeImages).size(); }
};

TEST_F(OcrRunTest, CachedPagesAreNotSentAgain) {
    for (int page : {1, 2}) cache.saveOcrEntry(kHash, page, {"cached " + std::to_string(page), {}, {}, {}, {}});
    auto result = run(2, {1, 2});
    EXPECT_EQ(service_calls(), 0u);
    EXPECT_EQ(result.pages, (std::map<int, std::string>{{1, "cached 1"}, {2, "cached 2"}}));
    // only the missing page goes out
    run(3, {1, 2, 3});
    // The first run sent nothing, so the single request recorded so far is that of the second run,
    // and it carries page 3 alone.
    ASSERT_EQ(service_calls(), 1u);
    EXPECT_EQ(ai.fake.requests()[0].json_body()["images"][0]["pageNumber"], 3);
}

TEST_F(OcrRunTest, NoTextFoundInAnyCaseLeavesThePageWithoutARecord) {
    // The phrase is recognised in mixed case and with spaces or a line break around it. Page 4
    // shows that real text is trimmed too: " Invoice 42 " is kept as "Invoice 42".
    const std::map<int, std::string> answers = {{1, "No text found"}, {2, "  NO TEXT FOUND\n"}, {3, "no Text found"}, {4, " Invoice 42 "}};
    ai.fake.set_default(FakeAiService::kAnalyzeImages, answer_by_page([&](int p) { return json{{"ocrText", answers.at(p)}}; }));
    auto result = run(4, {1, 2, 3, 4});
    EXPECT_EQ(result.pages, (std::map<int, std::string>{{4, "Invoice 42"}}));
    // A page without text counts as done, not as failed, so there is nothing to report to the
    // user.
    EXPECT_TRUE(result.failedPages.empty());
    EXPECT_FALSE(result.message);
    auto entry = cache.getCachedOcrFull(kHash).at(4);
    EXPECT_DOUBLE_EQ(*entry.pageWidth, 612);
    EXPECT_DOUBLE_EQ(*entry.pageHeight, 792);
    // The page is blank, so the list of boxes may be empty, but it has to be present.
    EXPECT_TRUE(entry.wordBoxes && entry.wordBoxes->is_array());
    EXPECT_TRUE(entry.createdAt);
    const auto body = ai.fake.requests()[0].json_body();
    EXPECT_EQ(body["mode"], "ocr");
    EXPECT_EQ(body["model"], "qwen3-vl-235b-a22b");
    EXPECT_EQ(body["batchSize"], 1);
    EXPECT_EQ(body["images"][0]["base64"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
}

// A page too large for the pixel cap is drawn at less than the OCR scale; its words and record
// still take the page's own size in points, not the picture's size over the scale.
TEST_F(OcrRunTest, APageDrawnUnderThePixelCapKeepsItsSizeInPoints) {
    PageSpec large;
    large.width = 2400;
    // 3600 / 2400 and 4500 / 3000 both give a scale of 1.5. Since the page is drawn smaller than
    // that, dividing the picture's pixels by 1.5 would give less than the page's real size.
    large.height = 3000;  // 3600 x 4500 pixels at the OCR scale: over the cap
    large.lines.push_back({.x = 200, .y = 2700, .size = 120, .text = "Invoice"});
    ai.fake.set_default(FakeAiService::kAnalyzeImages, answer_by_page([](int) { return json{{"ocrText", "Invoice"}}; }));
    run_on(kelvra::test::build_pdf({large}), {1}, {});
    auto entry = cache.getCachedOcrFull(kHash).at(1);
    EXPECT_DOUBLE_EQ(*entry.pageWidth, 2400);
    EXPECT_DOUBLE_EQ(*entry.pageHeight, 3000);
    ASSERT_TRUE(entry.wordBoxes && !entry.wordBoxes->empty());
    const auto& word = (*entry.wordBoxes)[0];
    // The letter's side bearing puts its ink a little right of where the line starts.
    EXPECT_NEAR(word["x"].get<double>(), 200, 20) << word.dump();
    // y runs upwards from the bottom of the page, as in the PDF. Measured from the top, the word
    // would lie near 3000 - 2700 = 300, far outside the tolerance.
    EXPECT_NEAR(word["y"].get<double>(), 2700, 40) << word.dump();
}

TEST_F(OcrRunTest, RetryableFailuresAreTriedOnceMoreAfterTwoSeconds) {
    struct Case {
        const char* name;
        FakeReply first;
        std::size_t calls;
        bool saved;
        std::string message_part;
    };
    // A 503 and an error inside the results list are both worth a second call, whereas a 400 is
    // final after one. An empty `message_part` means the message is not checked.
    const std::vector<Case> cases = {
        {"503", FakeReply::json({{"message", "busy"}}, 503), 2, true, ""},
        {"per-page error", FakeReply::json({{"results", {{{"pageNumber", 1}, {"error", "model busy"}}}}}), 2, true, ""},
        {"400", FakeReply::json({{"message", "Bad image"}}, 400), 1, false, "Failed pages: 1."},
        {"400 without message", FakeReply::json(json::object(), 400), 1, false, "0/1 pages succeeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ai.fake.reset();
        // Without this, a page saved by an earlier case would come from the cache and no request
        // would be made.
        cache.clearOcrForFile(kHash);
        // Scripts the first reply alone. A second call gets the fake's default answer, whose text
        // is what the retried cases save.
        ai.fake.script(FakeAiService::kAnalyzeImages, c.first);
        auto result = run(1, {1});
        auto calls = ai.fake.requests(FakeAiService::kAnalyzeImages);
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls == 2) {
            // Measured from the first answer to the arrival of the second request, with 50 ms of
            // slack under the two seconds.
            EXPECT_GE(kelvra::test::ms_between(calls[0].answered, calls[1].received), 1950);
        }
        EXPECT_EQ(result.pages.count(1), c.saved ? 1u : 0u);
        EXPECT_EQ(result.failedPages, c.saved ? std::vector<int>{} : std::vector<int>{1});
        if (!c.message_part.empty()) {
            EXPECT_NE(result.message.value_or("").find(c.message_part), std::string::npos) << result.message.value_or("");
        }
    }
}

TEST(OcrFailureMessage, ListsTwentyPagesAndCountsTheRest) {
    auto pages = [](int from, int to) {
        std::vector<int> out;
        for (int p = to; p >= from; --p) out.push_back(p);  // unsorted on purpose
        return out;
    };
    const std::string tail = ". The successfully-OCR'd pages are saved \u2014 re-run OCR to retry the failures.";
    struct Case {
        int ok, total;
        std::vector<int> failed;
        std::string expected;
    };
    // The first case has 25 failures: 6 to 25 are listed and the other five counted. The second
    // has exactly 20, the most that are listed without a count. The input runs downwards, so the
    // ascending lists also prove the sorting.
    const std::vector<Case> cases = {
        {5, 30, pages(6, 30),
         "OCR finished with 5/30 pages succeeded. Failed pages: 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
         "21, 22, 23, 24, 25 (+5 more)" + tail},
        {0, 20, pages(1, 20),
         "OCR finished with 0/20 pages succeeded. Failed pages: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
         "17, 18, 19, 20" + tail},
        {2, 3, {3}, "OCR finished with 2/3 pages succeeded. Failed pages: 3" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(ocr_failure_message(c.ok, c.total, c.failed), c.expected);
}

TEST_F(OcrRunTest, DeviceOnlySendsNothingAndStoresTheRecognisedText) {
    PageSpec page;
    page.lines.push_back({.x = 72, .y = 700, .size = 18, .text = "The quick brown fox jumps over the lazy dog"});
    OcrRunOptions options;
    options.local_only = true;
    auto result = run_on(test::scanned_copy(page), {1}, options);
    EXPECT_EQ(service_calls(), 0u);
    ASSERT_EQ(result.pages.count(1), 1u);
    // Looks for a fragment, since recognition need not return the whole sentence exactly.
    EXPECT_NE(result.pages[1].find("quick brown fox"), std::string::npos) << result.pages[1];
    auto entry = cache.getCachedOcrFull(kHash).at(1);
    ASSERT_TRUE(entry.wordBoxes);
    // The sentence has nine words, so one may be missed or joined to its neighbour.
    EXPECT_GE(entry.wordBoxes->size(), 8u);
}

TEST_F(OcrRunTest, CancelStopsThePagesNotYetStarted) {
    auto gate = std::make_shared<kelvra::test::Gate>();
    auto held = answer_by_page([](int) { return json{{"ocrText", "text"}}; });
    // Taken out before `held.build` is replaced, so that the new callback can wrap the old one. It
    // adds the gate, which holds back each reply until the gate opens.
    auto build = held.build;
    held.build = [gate, build](const kelvra::test::RecordedRequest& r) {
        auto reply = build(r);
        reply.hold = gate;
        return reply;
    };
    ai.fake.set_default(FakeAiService::kAnalyzeImages, held);
    OcrRunOptions options;
    std::vector<OcrProgress> seen;
    options.on_progress = [&](const OcrProgress& p) { seen.push_back(p); };
    // Two requests must have arrived before the cancel, and the cancel must come before the gate
    // opens. If the gate opened first, the held replies could finish and let page 3 start. `run`
    // works on a copy of `options`, so cancelling here relies on the copies sharing one cancel
    // state.
    std::thread canceller([&] {
        ai.fake.wait_for_requests(2);
        options.cancel.cancel();
        gate->open();
    });
    auto result = run(5, {1, 2, 3, 4, 5}, options);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    // Each request carries one page, so two requests mean two pages finished and saved. A cancel
    // keeps results already under way.
    EXPECT_EQ(service_calls(), 2u);  // the two batches in flight finish, nothing more starts
    EXPECT_EQ(result.pages.size(), 2u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().total, 5);
    // `total` stays at the five pages asked for while `done` stops at 2, so a cancelled run does
    // not end by reporting itself complete.
    EXPECT_EQ(seen.back().done, 2);
    EXPECT_TRUE(seen.back().currentBatch.empty());
    // The second report lists both pages in flight, which shows that two batches run side by side.
    EXPECT_EQ(seen[1].currentBatch, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kelvra::ocr
