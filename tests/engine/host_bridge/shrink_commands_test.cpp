// editor.compress, editor.reduceSize and editor.addWatermark's scope through the request surface.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "support/pdf_builder.h"
#include "support/pdf_tools.h"
#include "support/plain_pdf.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// Tests get their calls from the base fixture: `upload` stores bytes and returns a blob id,
// `command` sends a name with JSON arguments and returns the reply, and `download` fetches a
// result back. A shrink reply carries sizes plus a `document` that is null when nothing was
// gained, while the watermark reply is the document itself.
class ShrinkCommandsTest : public test::RoutedEngineTest {};

TEST_F(ShrinkCommandsTest, ASmallerResultIsOfferedAndALargerOneIsNot) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        const char* command;
        bool offered;
    };
    // Both commands run over the same two inputs, so within a command the outcome turns on the
    // content. The small input has one line of text and no picture, which leaves little to save.
    const std::vector<Case> cases = {
        {"compress, unfiltered streams", test::plain_pdf({}), "editor.compress", true},
        {"compress, a tiny file that would grow", test::plain_pdf({.text_lines = 1, .image_width = 0}), "editor.compress", false},
        {"reduce size, a raw 300 dpi picture", test::plain_pdf({}), "editor.reduceSize", true},
        {"reduce size, a text-only page", test::plain_pdf({.text_lines = 1, .image_width = 0}), "editor.reduceSize", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = upload(c.input);
        const json r = command(c.command, {{"blob", id}, {"name", "x_out.pdf"}, {"preset", "low"}});
        EXPECT_EQ(r["originalBytes"], c.input.size());
        // Compared with the flag rather than asserted as true, so a case that is not offered must
        // come out at least as large as its input.
        EXPECT_EQ(r["newBytes"].get<std::size_t>() < c.input.size(), c.offered) << r.dump();
        EXPECT_EQ(r["reduction"].get<double>() > 0, c.offered);
        // A null `document` has no name or blob to look at, so the remaining checks are skipped.
        if (!c.offered) {
            EXPECT_TRUE(r["document"].is_null()) << r.dump();
            continue;
        }
        ASSERT_TRUE(r["document"].is_object()) << r.dump();
        EXPECT_EQ(r["document"]["name"], "x_out.pdf");
        // The reported size is held against the stored bytes, not against another figure in the
        // reply.
        const auto bytes = download(r["document"]["blob"]);
        EXPECT_EQ(r["newBytes"], bytes.size());
        EXPECT_EQ(test::qpdf_check(bytes).status, 0);
        EXPECT_EQ(download(id), c.input);  // the working copy is kept
    }
}

TEST_F(ShrinkCommandsTest, ReduceSizeReportsEachPageAndRefusesAnUnknownPreset) {
    std::mutex mutex;
    std::vector<json> seen;
    engine.events().subscribe([&](const std::string& name, const json& payload) {
        std::lock_guard lock(mutex);
        if (name == "kelvra:reduce-size-progress") seen.push_back(payload);
    });
    const std::string id = upload(test::plain_pdf({.pages = 2}));
    const json r = command("editor.reduceSize", {{"blob", id}, {"name", "a_reduced.pdf"}, {"preset", "medium"}});
    EXPECT_EQ(r["pages"], 2);
    // `seen` is read as soon as the command has returned, so the events must be out before the
    // reply. Pages count from 1 and arrive in order.
    EXPECT_EQ(seen, (std::vector<json>{{{"blob", id}, {"page", 1}, {"total", 2}}, {{"blob", id}, {"page", 2}, {"total", 2}}}));
    const json bad = command("editor.reduceSize", {{"blob", id}, {"preset", "tiny"}}, 422);
    EXPECT_EQ(bad["error"], "Unknown quality preset: tiny");
}

TEST_F(ShrinkCommandsTest, WatermarkScopeRunningBackwardsStampsItsFromPage) {
    std::vector<test::PageSpec> pages(10);
    for (int i = 0; i < 10; ++i) pages[static_cast<std::size_t>(i)].lines.push_back({.text = "Page " + std::to_string(i + 1)});
    const std::string id = upload(test::build_pdf(pages));
    const json doc = command("editor.addWatermark", {{"blob", id},
                                                     {"name", "w.pdf"},
                                                     {"options", {{"text", "STAMPED"}, {"position", "center"}}},
                                                     {"scope", {{"kind", "range"}, {"from", 5}, {"to", 3}}}});
    const auto texts = test::pdftotext_pages(download(doc["blob"]));
    ASSERT_EQ(texts.size(), 10u);
    // A range from 5 to 3 stamps page 5 alone, which is index 4 here. The equality also fails if
    // one of the other nine pages carries the text.
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].find("STAMPED") != std::string::npos, i == 4) << "page " << i + 1 << ": " << texts[i];
}

}  // namespace
