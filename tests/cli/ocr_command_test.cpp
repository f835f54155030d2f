// `kelvra ocr` run as a user runs it, on a document made here: page 1 with a text layer, page 2
// a scanned page of known text. The searchable copy is read back by poppler and qpdf.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/run_kelvra.h"
#include "editing/page_operations.h"
#include "engine/ocr/scanned_pages.h"
#include "support/fake_ai_service.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

using namespace kelvra;
namespace fs = std::filesystem;
using test::FakeAiService;
using test::run_kelvra;

namespace {

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    const std::string text = test::file_text(path);
    return {text.begin(), text.end()};
}

// Quoted for the shell: a name such as "report (searchable).pdf" would otherwise be split at the
// space and fail on the parentheses. The path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The two pages share no phrase that the tests look for, so a match in some output also tells
// which page it came from.
struct Folder : test::CliFolder {
    fs::path pdf = root.path() / "report.pdf";
    Folder() {
        test::PageSpec text;
        text.lines.push_back({.x = 72, .y = 700, .size = 12, .text = "This page has a text layer of its own already."});
        test::PageSpec scan;
        scan.lines.push_back({.x = 72, .y = 700, .size = 18, .text = "The quick brown fox jumps over the lazy dog"});
        scan.lines.push_back({.x = 72, .y = 660, .size = 18, .text = "Pack my box with five dozen liquor jugs"});
        test::write_file(pdf, editing::merge_pdfs({test::build_pdf({text}), ocr::test::scanned_copy(scan)}));
    }
    std::string arg(const std::string& args) const {
        std::string out = args;
        // Replaces every marker, as "ocr {pdf} --searchable {pdf}" has two; 5 is the marker's
        // length. The search restarts from the beginning each time, so the loop ends only because
        // the inserted path does not contain the marker.
        for (std::size_t at; (at = out.find("{pdf}")) != std::string::npos;) out.replace(at, 5, quoted(pdf));
        return out;
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Every bad call must fail with its own status and message, print nothing on stdout, and leave
// both the data folder and the input as they were.
TEST(OcrCommand, RefusesBadArgumentsAndFilesBeforeStoringAnything) {
    Folder f;
    const fs::path damaged = f.root.path() / "damaged.pdf";
    // The file has a valid header but breaks off inside its first object, so it can be opened and
    // read but not parsed, unlike the missing file.
    std::ofstream(damaged) << "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R";
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    // Page lists "0" and "3-1" are wrong for any document and count as usage errors, status 2.
    // "1,3" is well formed and fails only because this document has 2 pages, so it gives status 1.
    const Case cases[] = {
        {"ocr", 2, "kelvra ocr: expected one FILE.pdf"},
        {"ocr {pdf} --pages x", 2, "kelvra ocr: Invalid page list: x"},
        {"ocr {pdf} --pages 0", 2, "kelvra ocr: Invalid page list: 0"},
        {"ocr {pdf} --pages 3-1", 2, "kelvra ocr: Invalid page list: 3-1"},
        {"ocr {pdf} --pages", 2, "kelvra ocr: --pages needs a value"},
        {"ocr {pdf} --lang eng", 2, "kelvra ocr: unknown option --lang"},
        {"ocr {pdf} --searchable {pdf}", 2, "--searchable must name a new file, not the input"},
        {"ocr {pdf} --pages 1,3 --local", 1, "Invalid page number: 3 (the document has 2 pages)"},
        {"ocr " + quoted(f.root.path() / "missing.pdf") + " --local", 1, "The file cannot be read"},
        {"ocr " + quoted(damaged) + " --local", 1, "kelvra ocr: " + damaged.string() + ": "},
    };
    const std::string original = test::file_text(f.pdf);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto o = run_kelvra(f.data, f.arg(c.args));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(has(o.err, c.message)) << o.err;
        EXPECT_EQ(o.out, "");
        // Compares two truth values, so it checks both directions: the usage text must appear with
        // status 2 and must be absent with status 1.
        EXPECT_EQ(has(o.err, "Usage: kelvra ocr FILE.pdf"), c.status == 2) << o.err;
    }
    // All cases ran on this one data folder, so a single look at the end covers them all.
    EXPECT_TRUE(fs::is_empty(f.data));
    EXPECT_EQ(test::file_text(f.pdf), original);
}

// Nothing leaves the machine with --local (the fake service stands ready and hears nothing); only
// the scanned page is OCR'd, and a second run takes its text from the cache the window shares.
TEST(OcrCommand, LocalRunPrintsTheScannedPageAndWritesASearchableCopy) {
    Folder f;
    FakeAiService fake;
    const std::string service = "KELVRA_AI_SERVICE_URL='" + fake.url() + "'";
    const fs::path out = f.root.path() / "report (searchable).pdf";
    auto o = run_kelvra(f.data, f.arg("ocr {pdf} --local --searchable " + quoted(out)), service);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(has(o.err, "OCR 1 of 1 (page 2)\n")) << o.err;
    EXPECT_TRUE(has(o.err, "(1 OCR'd page now searchable)")) << o.err;
    // rfind() from position 0 can match only at the very start, so this means "begins with": no
    // other page or message may come before page 2.
    EXPECT_EQ(o.out.rfind("--- Page 2 ---\n", 0), 0u) << o.out;
    EXPECT_FALSE(has(o.out, "Page 1")) << o.out;
    EXPECT_TRUE(has(o.out, "quick brown fox jumps over the lazy dog")) << o.out;
    EXPECT_TRUE(has(o.out, "five dozen liquor jugs")) << o.out;

    const test::PdfFile copy(bytes_of(out));
    const test::PdfFile input(bytes_of(f.pdf));
    EXPECT_EQ(copy.qpdf_check().status, 0) << copy.qpdf_check().output;
    EXPECT_TRUE(has(copy.text(2), "quick brown fox jumps over the lazy dog")) << copy.text(2);
    EXPECT_TRUE(has(copy.text(1), "text layer of its own")) << copy.text(1);
    // Compares the rendered pixels of the scanned page before and after the text was added.
    EXPECT_EQ(copy.render(2, 50).rgb, input.render(2, 50).rgb) << "the text layer must not show";
    bool on_its_line = false;  // drawn from the stored word boxes, not only the small page text
    // The scan's text was set at size 18, so a box for "quick" placed over the printed word is
    // taller than 12, which small text put elsewhere on the page would not be.
    for (const auto& w : ocr::test::placed_words(bytes_of(out)))
        on_its_line = on_its_line || (w.text == "quick" && w.y_max - w.y_min > 12);
    EXPECT_TRUE(on_its_line);

    // This reads the input, not the searchable copy. Its page 2 is only an image, so the words can
    // come only from the stored result of the first run.
    EXPECT_TRUE(has(run_kelvra(f.data, f.arg("text {pdf}")).out, "quick brown fox")) << "the cache is shared";
    // Run without --local and with the service reachable, so the empty request list below shows
    // that the cache was used before any service was asked.
    const auto again = run_kelvra(f.data, f.arg("ocr {pdf}"), service);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, o.out);
    EXPECT_TRUE(has(again.err, "1 of 1 pages already OCR'd")) << again.err;
    EXPECT_TRUE(fake.requests().empty());
}

// Two failures with different outcomes: a service that answers with an error fails the page, with
// no fallback to this device, while one that cannot be reached leads to local recognition and
// status 0. Each part has its own Folder, since a page cached by one would keep the next from
// asking the service.
TEST(OcrCommand, ARefusedPageFailsTheRunAndAnUnreachableServiceLeavesItOnTheDevice) {
    FakeAiService fake;
    {
        Folder f;
        fake.script(FakeAiService::kAnalyzeImages, test::FakeReply::json({{"message", "Bad image"}}, 400));
        const auto o = run_kelvra(f.data, f.arg("ocr {pdf}"), "KELVRA_AI_SERVICE_URL='" + fake.url() + "'");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(has(o.err, "Page 2 failed: Bad image")) << o.err;
        EXPECT_TRUE(has(o.err, "OCR finished with 0/1 pages succeeded. Failed pages: 2.")) << o.err;
        EXPECT_TRUE(has(o.err, "The AI service is " + fake.url())) << o.err;
    }
    {
        // No service to reach: the page is recognised on this device instead, and the user is told.
        Folder f;
        // Port 1 on the loopback address is expected to have no listener, so the connection is
        // refused.
        const auto o = run_kelvra(f.data, f.arg("ocr {pdf}"), "KELVRA_AI_SERVICE_URL='http://127.0.0.1:1'");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, "--- Page 2 ---\nThe quick brown fox")) << o.out;
        EXPECT_TRUE(has(o.err, "OCR complete \u2014 1 page, on this device: the AI service could not be reached")) << o.err;
    }
    // the service answers: its text is printed
    fake.reset();
    // The expected text below is the fake service's, not the words on the scan, which proves that
    // the service's answer was printed and not a local result.
    Folder f;
    const auto o = run_kelvra(f.data, f.arg("ocr {pdf} --pages 2"), "KELVRA_AI_SERVICE_URL='" + fake.url() + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "--- Page 2 ---\nRecognised text of the page.\n");
    EXPECT_EQ(fake.requests(FakeAiService::kAnalyzeImages).size(), 1u);
}
