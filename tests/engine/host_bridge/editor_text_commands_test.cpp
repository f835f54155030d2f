// The text tools' editor commands against the fake AI service: what the vision model is sent for
// a boxed region and how its answer comes back, and the documents the edits produce.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/panel_vision.h"
#include "editing/text_regions.h"
#include "host_bridge/engine.h"
#include "storage/input_policy.h"
#include "storage/secret_store.h"
#include "support/command_calls.h"
#include "support/fake_ai_service.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;
using test::FakeAiService;

namespace {

// Runs the text tools' commands through a real Engine whose AI address points at a fake service on
// the same machine. A test builds a small PDF, stores it as a blob, calls commands by name with
// JSON arguments and checks the JSON that comes back. Edits answer with a new blob id, whose bytes
// are opened again by PDF readers outside the editor to see what was written. For the vision call
// the fake's scripted reply must be in place before the command runs, and the request it recorded
// is examined afterwards.
class EditorTextCommandsTest : public testing::Test {
protected:
    test::NoSessionBus no_bus;
    // Owned here and lent to the engine as a raw pointer, so it is declared before the engine and
    // destroyed after it. One limiter serves as both upload and AI limiter, so both kinds of call
    // draw on the same allowance.
    std::unique_ptr<storage::RateLimiter> limiter = storage::createRateLimiter(100, 60000);
    test::TempDir dir;
    FakeAiService fake;
    Engine engine{dir.path(), {.upload_limiter = limiter.get(), .ai_limiter = limiter.get(), .ai_service_url = fake.url()}};

    json call(const std::string& name, const json& args) { return engine.commands().call(name, args); }
    std::string error_of(const std::string& name, const json& args) {
        return test::command_error(engine.commands(), name, args);
    }
    std::string put(const std::vector<std::uint8_t>& pdf) {
        return engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), "doc.pdf", "application/pdf");
    }
    // Copies the bytes out of the store. The document must carry the id of a stored blob, because
    // the lookup result is dereferenced directly; a null document, as an edit with no match
    // returns, cannot be passed.
    core::Bytes bytes_of(const json& doc) { return *engine.blobs().get(doc["blob"].get<std::string>())->bytes; }
};

// The baselines are 100 points apart, so a box around one line cannot touch the other and each
// edit can be checked separately.
std::vector<std::uint8_t> two_lines() {
    test::PageSpec page;
    page.lines = {{72, 700, 12, "Draft total 100", false, 0, 0}, {72, 600, 12, "Signed by the board", false, 0, 0}};
    return test::build_pdf({page});
}

TEST_F(EditorTextCommandsTest, ABoxedRegionGoesToTheVisionModelAsALargeEnoughPng) {
    const std::string blob = put(two_lines());
    // The model's answer is JSON text inside a JSON string, so the command has to parse twice. The
    // values differ from the expected result on purpose: "serif" must come back as a font name and
    // 11.6 as the whole size 12.
    fake.script(FakeAiService::kChat,
                test::FakeReply::json({{"ok", true},
                                       {"data", {{"answer", "{\"text\": \"Draft total 100\", \"font\": \"serif\", \"estimatedSize\": 11.6}"}}}}));
    // The region is measured from the top of the page. The baseline at 700 on a page 792 high is
    // 92 points down, inside the box from 80 to 100.
    const json args = {{"blob", blob}, {"fileHash", "hash-1"}, {"pageIndex", 0},
                       {"region", {{"x", 70}, {"y", 80}, {"width", 200}, {"height", 20}}}, {"scale", 1.5}};
    EXPECT_EQ(call("editor.readTextRegion", args), (json{{"text", "Draft total 100"}, {"font", "Merriweather"}, {"fontSize", 12}}));

    // at(0) throws if no request was recorded, so a command that never asked the service fails
    // here.
    const json sent = fake.requests(FakeAiService::kChat).at(0).json_body();
    EXPECT_EQ(sent["mode"], "vision");
    EXPECT_EQ(sent["model"], "qwen3-vl-235b-a22b");
    EXPECT_EQ(sent["temperature"], 0.1);
    EXPECT_EQ(sent["maxOutputTokens"], 16000);
    EXPECT_EQ(sent["question"], editing::region_reading_prompt());
    ASSERT_EQ(sent["images"].size(), 1u);
    // The command takes a page index from 0, while the service is told a page number from 1.
    EXPECT_EQ(sent["images"][0]["page"], 1);
    const std::string url = sent["images"][0]["base64"].get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    // Asserted, not just expected, because the substr below relies on the prefix being there.
    ASSERT_TRUE(url.starts_with(prefix));
    const auto png = storage::base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(png);
    const auto size = ai::png_size(*png);
    ASSERT_TRUE(size);
    // The shorter side is 512 pixels: 20 points drawn at 25.6 pixels per point.
    EXPECT_NEAR(size->second, 512, 1);
    // The longer side follows at the same scale: 200 points times 25.6 is 5120. The caller's scale
    // of 1.5 would have given only 300 by 30 pixels.
    EXPECT_NEAR(size->first, 5120, 2);

    // The same arguments again, now with a failing reply: the message in the service's body must
    // reach the caller unchanged.
    fake.script(FakeAiService::kChat, test::FakeReply::json({{"ok", false}, {"message", "Vision model busy"}}, 503));
    EXPECT_EQ(error_of("editor.readTextRegion", args), "Vision model busy");
}

TEST_F(EditorTextCommandsTest, RegionAndInlineEditsProduceDocuments) {
    const std::string blob = put(two_lines());
    // Here y counts from the bottom of the page, unlike the region read above: the box spans 695
    // to 713 and so holds the baseline at 700.
    const json region = call("editor.replaceTextRegions",
                             {{"blob", blob},
                              {"name", "doc_edited.pdf"},
                              {"edits", {{{"pageIndex", 0}, {"x", 70}, {"y", 695}, {"width", 200}, {"height", 18},
                                          {"newText", "Final total 250"}, {"fontSize", 12}, {"fontFamily", "Kelvra Unknown Face"}}}}});
    EXPECT_EQ(region["name"], "doc_edited.pdf");
    // An unknown family does not stop the edit. The text is set in another font and the family
    // asked for is reported back.
    EXPECT_EQ(region["fallbackFonts"], json({"Kelvra Unknown Face"}));
    const test::PdfFile edited(bytes_of(region));
    EXPECT_EQ(edited.qpdf_check().status, 0);
    const std::string text = edited.text(1);
    EXPECT_NE(text.find("Final total 250"), std::string::npos) << text;
    // The old words must be gone from the extracted text, not merely painted over.
    EXPECT_EQ(text.find("Draft"), std::string::npos) << text;

    // Starts again from the original blob, not from the region edit's result. Pages are numbered
    // from 1 here, and the edit that finds nothing must not hold back the one that does.
    const json inline_edit = call("editor.editTextInline",
                                  {{"blob", blob},
                                   {"name", "doc_inline-edited.pdf"},
                                   {"edits", {{{"page", 1}, {"originalText", "Signed by the board"}, {"newText", "Signed \u2014 board"}},
                                              {{"page", 1}, {"originalText", "Nowhere"}, {"newText", "x"}}}}});
    EXPECT_EQ(inline_edit["results"][0]["status"], "applied");
    // The em dash is written as a plain hyphen, and appliedText reports what really went into the
    // page.
    EXPECT_EQ(inline_edit["results"][0]["appliedText"], "Signed - board");
    EXPECT_EQ(inline_edit["results"][1]["status"], "not-found");
    EXPECT_EQ(inline_edit["document"]["name"], "doc_inline-edited.pdf");
    EXPECT_NE(test::PdfFile(bytes_of(inline_edit["document"])).text(1).find("Signed - board"), std::string::npos);

    // When no edit applies there is no new document, so the caller gets null instead of an
    // unchanged copy.
    const json none = call("editor.editTextInline", {{"blob", blob}, {"edits", {{{"page", 1}, {"originalText", "Nowhere"}, {"newText", "x"}}}}});
    EXPECT_TRUE(none["document"].is_null());

    // Reading the original blob once more also shows that the edits above left it as it was.
    const json items = call("editor.textItems", {{"blob", blob}, {"page", 1}});
    ASSERT_EQ(items["items"].size(), 2u);
    const json& first = items["items"][0];
    EXPECT_EQ(first["str"], "Draft total 100");
    EXPECT_NEAR(first["x"].get<double>(), 72 * 1.5, 0.01);
    EXPECT_NEAR(first["fontSize"].get<double>(), 12 * 1.5, 0.01);
    // Positions come back at 1.5 times page size with y running down to the top of the text: the
    // baseline lies at 92 * 1.5 = 138, less the scaled font size of 18 gives 120.
    EXPECT_NEAR(first["y"].get<double>(), (792 - 700) * 1.5 - 18, 0.01);
}

}  // namespace
