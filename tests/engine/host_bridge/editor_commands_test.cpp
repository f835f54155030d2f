// editor.* through the request surface: blobs in, new blobs out, inputs kept, user-facing errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/pdf_builder.h"
#include "support/pdf_tools.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// Exercises the PDF editing commands from outside: a test uploads a generated document, calls a
// command with the blob's id, then downloads the resulting blob and inspects its bytes. The class
// adds nothing of its own; upload, command and download come from its base. A command that should
// be refused is called with the status 422, and its error text is compared.
class EditorCommandsTest : public test::RoutedEngineTest {};

// Each page carries its own number as text, counted from 1.
std::vector<std::uint8_t> numbered(int pages) {
    std::vector<test::PageSpec> specs(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) specs[static_cast<std::size_t>(i)].lines.push_back({.text = "Page " + std::to_string(i + 1)});
    return test::build_pdf(specs);
}

TEST_F(EditorCommandsTest, RotateProducesANewDocumentAndKeepsTheInput) {
    auto input = numbered(2);
    auto id = upload(input);
    // Pages are counted from 1, so this turns only the second page of two.
    auto doc = command("editor.rotatePages", {{"blob", id}, {"degrees", 90}, {"pages", {2}}, {"name", "report_page2_rotated.pdf"}});
    EXPECT_EQ(doc["name"], "report_page2_rotated.pdf");
    EXPECT_EQ(doc["pageCount"], 2);
    EXPECT_EQ(doc["fileHash"].get<std::string>().size(), 64u);
    auto bytes = download(doc["blob"]);
    EXPECT_EQ(doc["size"], bytes.size());
    // The rotation is read from the file by a PDF tool, limited to page 2, and not taken from the
    // command's own answer.
    EXPECT_EQ(test::pdfinfo_field(bytes, "Page    2 rot", "-f 2 -l 2"), "90");
    EXPECT_EQ(download(id), input);  // the hub's working copy is still there

    // The edited document becomes the workspace's; its blob stays for the hub.
    command("session.replace", {{"blobId", doc["blob"]}, {"name", "report_page2_rotated.pdf"}});
    EXPECT_EQ(download(doc["blob"]), bytes);

    // Page 1 is listed twice in a two-page document. The expected refusal means repeated entries
    // count towards the total, although page 2 is not named.
    auto bad = command("editor.deletePages", {{"blob", id}, {"pages", {1, 1}}, {"name", "x.pdf"}}, 422);
    EXPECT_EQ(bad["error"], "Cannot delete all pages from a PDF");
}

TEST_F(EditorCommandsTest, SplitReturnsAZipAndMetadataReadsBack) {
    auto id = upload(numbered(3));
    // Two ranges come with a single name, and the command must still succeed.
    auto zip = command("editor.splitByRanges", {{"blob", id},
                                                {"ranges", {{{"start", 1}, {"end", 2}}, {{"start", 3}, {"end", 3}}}},
                                                {"names", {"a_part1_pages_1-2.pdf"}},
                                                {"zipName", "a_split.zip"}});
    EXPECT_EQ(zip["name"], "a_split.zip");
    auto bytes = download(zip["blob"]);
    ASSERT_GT(bytes.size(), 4u);
    // ZIP files begin with the letters PK.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "PK");
    EXPECT_EQ(zip["size"], bytes.size());

    auto set = command("editor.setMetadata", {{"blob", id}, {"name", "a.pdf"}, {"metadata", {{"title", "Plan"}, {"keywords", {"x", "y"}}}}});
    // Read from the blob that setMetadata returned; the edit does not go into the uploaded one.
    auto meta = command("editor.getMetadata", {{"blob", set["blob"]}});
    EXPECT_EQ(meta["title"], "Plan");
    EXPECT_EQ(meta["keywords"], json({"x", "y"}));
    // A field that was not set reads back as null, not as an empty string.
    EXPECT_TRUE(meta["author"].is_null());
    EXPECT_EQ(meta["pageCount"], 3);

    auto thumb = command("editor.thumbnail", {{"blob", id}, {"page", 1}, {"scale", 0.2}, {"quality", 0.7}});
    auto jpeg = download(thumb["blob"]);
    // Stops the test here if the image is too short, since the next lines index into it. FF D8 is
    // the marker that opens a JPEG.
    ASSERT_GT(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
}

// Counts from the view are bounded: a billion copies or blank pages is refused at once, and a
// number too large for an int is refused rather than wrapped around into a small one.
TEST_F(EditorCommandsTest, PageCountsFromTheViewAreBounded) {
    auto id = upload(numbered(2));
    // One billion still fits a 32-bit int, so it reaches the limit of 10000 and gets that message;
    // a trillion does not fit and is refused as an argument. 4294967297 is 2^32 + 1, which cut to
    // 32 bits would be 1, a page that exists, and the wrong page would be extracted without an
    // error.
    struct Case {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"editor.duplicatePages", {{"blob", id}, {"pages", {1}}, {"copies", 1000000000}},
         "Too many pages to add: 1000000000 (at most 10000 at once)"},
        {"editor.insertBlankPages", {{"blob", id}, {"position", 0}, {"count", 1000000000}},
         "Too many pages to add: 1000000000 (at most 10000 at once)"},
        {"editor.duplicatePages", {{"blob", id}, {"pages", {1}}, {"copies", 1000000000000LL}}, "Invalid argument: copies"},
        {"editor.extractPages", {{"blob", id}, {"pages", {4294967297LL}}}, "Invalid argument: pages"},
    };
    for (const auto& c : cases) EXPECT_EQ(command(c.command, c.args, 422)["error"], c.error) << c.command;
}

}  // namespace
