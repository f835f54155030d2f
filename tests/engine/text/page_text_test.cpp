// Page text: cleaning, merging of native, form and OCR text, failed pages, unreadable files and
// the parallel extraction.
#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "core/user_error.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "support/pdf_builder.h"
#include "text/page_text_extraction.h"

using namespace kelvra;
using namespace kelvra::text;
using kelvra::test::FieldSpec;
using kelvra::test::PageSpec;

namespace {

// Checks how page texts are made, from cleaning single items and joining native, form and OCR
// parts up to extracting whole documents. The extraction tests build a PDF in memory, wrap its
// bytes in a shared pointer and compare the pages returned, numbered from 1, with the expected
// content and source. Damaged input is covered at two levels: a bad page yields a placeholder
// among good ones, while a bad file raises a UserError. The last tests cover progress reports,
// worker counts, a shared document pool and cancellation.
std::shared_ptr<const pdf::Bytes> share(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const pdf::Bytes>(std::move(bytes));
}

PageSpec page_saying(const std::string& text) {
    PageSpec p;
    p.lines.push_back({72, 700, 12, text});
    return p;
}

}  // namespace

// Some literals are split because a hex escape takes every hex digit that follows: without the
// split, the c after \x0c and the b after \xa0 would become part of the escape.
TEST(PageText, ItemCleaning) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Hello \t\n World  ", "Hello World"},
        {std::string("a\x01\x08") + "b\x0b\x0c" + "c", "abc"},  // controls go, they do not become spaces
        {"x\xc2\x80\xc2\x9fy\x7f", "xy"},                        // C1 controls and DEL
        {"non\xc2\xa0" "breaking\xe3\x80\x80space", "non breaking space"},
        {"\xef\xbb\xbf", ""},  // U+FEFF counts as white space
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_item_text(c.in), c.out) << c.in;
}

// OCR text alone gives "ocr" and OCR beside any other part gives "mixed". Form values alone give
// "form", but next to native text they leave the source unset, as native text alone does.
TEST(PageText, PartsAreJoinedInOrderWithTheirSource) {
    struct Case {
        std::string native, form, ocr, content;
        std::optional<std::string> source;
    } cases[] = {
        {"native", "", "", "native", std::nullopt},
        {"native", "", "scanned", "native\nscanned", "mixed"},
        {"", "", "scanned", "scanned", "ocr"},
        {"", "name: Ada", "", "name: Ada", "form"},
        {"native", "name: Ada", "", "native\nname: Ada", std::nullopt},
        {"", "name: Ada", "scanned", "name: Ada\nscanned", "mixed"},
        {"", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto page = compose_page_text(7, c.native, c.form, c.ocr);
        EXPECT_EQ(page.content, c.content);
        EXPECT_EQ(page.source, c.source) << c.content;
        // Counting bytes is right here only because every case is ASCII; the estimate is not a
        // byte count. "native\nscanned" has 14 characters, so (14 + 3) / 4 gives 4.
        EXPECT_EQ(page.tokenCount, static_cast<int>((c.content.size() + 3) / 4));
        EXPECT_EQ(page.pageNumber, 7);
    }
}

// Lines follow the order of the fields, and a field with a parent is named by both, joined with a
// dot. Unchecked, unset and blank fields leave no empty line behind.
TEST(PageText, FormOnlyPageGivesOneLinePerFilledField) {
    PageSpec page;
    auto field = [](FieldSpec::Kind kind, std::string name, std::vector<std::string> values, std::string parent = "") {
        FieldSpec f;
        f.kind = kind, f.name = std::move(name), f.values = std::move(values), f.parent = std::move(parent);
        return f;
    };
    page.fields = {
        field(FieldSpec::Kind::Text, "name", {"Ada Lovelace"}, "applicant"),
        field(FieldSpec::Kind::Checkbox, "subscribe", {"Off"}),       // unchecked: nothing
        field(FieldSpec::Kind::Checkbox, "terms", {"Yes"}),
        field(FieldSpec::Kind::ListBox, "colours", {"red", "blue"}),  // a list reads "a, b"
        field(FieldSpec::Kind::Text, "blank", {"  \x01 "}),            // empty once cleaned
        field(FieldSpec::Kind::Text, "unset", {}),
        field(FieldSpec::Kind::Text, "", {" anonymous "}),             // no name: the value alone
    };
    auto texts = extractPageTexts(share(test::build_pdf({page})));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].content, "applicant.name: Ada Lovelace\nterms: Yes\ncolours: red, blue\nanonymous");
    EXPECT_EQ(texts[0].source, "form");
}

TEST(PageText, OcrTextsAreMergedByPageWhenAnIdentityIsGiven) {
    ExtractOptions options;
    options.fileHash = "f00d";
    std::string asked;
    // The callback receives the file hash and returns texts keyed by page number, counted from 1.
    // Recording the hash shows both that it was called and with what.
    options.ocrTexts = [&](const std::string& hash) {
        asked = hash;
        return OcrTexts{{1, "scanned one"}, {2, "scanned two"}};
    };
    auto bytes = share(test::build_pdf({page_saying("Native text"), PageSpec{}}));
    auto texts = extractPageTexts(bytes, options);
    EXPECT_EQ(asked, "f00d");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].content, "Native text\nscanned one");
    EXPECT_EQ(texts[0].source, "mixed");
    EXPECT_EQ(texts[1].content, "scanned two");
    EXPECT_EQ(texts[1].source, "ocr");
    // Without an identity nothing is read.
    options.fileHash.reset();
    // Clears the "f00d" left by the first run, so that an empty string afterwards proves the
    // callback was not called.
    asked.clear();
    EXPECT_EQ(extractPageTexts(bytes, options)[0].content, "Native text");
    EXPECT_TRUE(asked.empty());
}

TEST(PageText, APageThatCannotBeReadCarriesTheFailureTextAndTheOthersCarryOn) {
    // Objects are numbered by their place in the list, from 1, so the references depend on this
    // order. /Length 39 is the exact size of the content stream and must change with its text.
    auto bytes = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 39 >>\nstream\nBT /F1 12 Tf 72 700 Td (Readable) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] >>",  // its own parent: it cannot be loaded
    });
    auto texts = extractPageTexts(share(bytes));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].content, "Readable");
    EXPECT_EQ(texts[1].content, "[Page 2 text extraction failed]");
    // The placeholder counts as no tokens although its content is not empty.
    EXPECT_EQ(texts[1].tokenCount, 0);
}

// The page count a file claims is not believed: a few hundred bytes claiming a million pages
// give the page they hold, at once.
TEST(PageText, AForgedPageCountGivesThePagesTheFileHolds) {
    auto bytes = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1000000 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 39 >>\nstream\nBT /F1 12 Tf 72 700 Td (Readable) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    // One result is expected because /Kids lists a single page, whatever /Count says.
    auto texts = extractPageTexts(share(bytes));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].content, "Readable");
}

TEST(PageText, UnreadableFilesFailWithTheMessage) {
    auto good = test::hello_pdf();
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    pdf::Bytes random(10000);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    struct Case {
        const char* name;
        pdf::Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "Failed to extract page texts: The PDF file is empty"},
        {"random", random, "Failed to extract page texts: Invalid PDF structure"},
        {"truncated to the header", pdf::Bytes(good.begin(), good.begin() + 20),
         "Failed to extract page texts: Invalid PDF structure"},
    };
    for (const auto& c : cases) {
        try {
            extractPageTexts(share(c.bytes));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test too.
            ADD_FAILURE() << c.name;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // Truncated anywhere else: pages or a message, never a crash.
    for (std::size_t cut = 32; cut < good.size(); cut += 97) {
        // Both outcomes pass: page 1 of this one-page file, or a UserError whose message starts
        // with the common prefix. Calling rfind with position 0 tests for just that prefix.
        try {
            for (const auto& page : extractPageTexts(share(pdf::Bytes(good.begin(), good.begin() + static_cast<long>(cut)))))
                EXPECT_EQ(page.pageNumber, 1);
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed to extract page texts: ", 0), 0u);
        }
    }
}

TEST(PageText, ParallelExtractionKeepsPageOrderAndReportsEveryPage) {
    std::vector<PageSpec> pages;
    for (int i = 1; i <= 40; ++i) pages.push_back(page_saying("Page number " + std::to_string(i)));
    auto bytes = share(test::build_pdf(pages));

    ExtractOptions options;
    std::vector<int> reported;
    std::mutex m;
    options.progress = [&](int page, int total) {
        // Guards the vector in case progress is reported from worker threads.
        std::lock_guard lock(m);
        EXPECT_EQ(total, 40);
        reported.push_back(page);
    };
    auto texts = extractPageTexts(bytes, options);
    ASSERT_EQ(texts.size(), 40u);
    // Results must be in page order however the work was shared out among the workers.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(texts[static_cast<std::size_t>(i)].pageNumber, i + 1);
        EXPECT_EQ(texts[static_cast<std::size_t>(i)].content, "Page number " + std::to_string(i + 1));
    }
    // 40 pages give 41 reports: a 0 first, then 1 to 40 in rising order. The size is asserted
    // first because the loop below indexes up to 40.
    ASSERT_EQ(reported.size(), 41u);
    for (int i = 0; i <= 40; ++i) EXPECT_EQ(reported[static_cast<std::size_t>(i)], i);

    ExtractOptions one;
    one.max_workers = 1;
    // A single worker must give the same pages, field for field, as the default number of workers.
    EXPECT_EQ(extractPageTexts(bytes, one), texts);

    // An open document's pool serves the same, and stays usable afterwards.
    auto pool = std::make_shared<pdf::DocumentPool>(bytes);
    EXPECT_EQ(extractPageTexts(pool), texts);
    // Acquiring a document after the extraction shows that the pool still hands out one with all
    // its pages.
    EXPECT_EQ(pool->acquire()->page_count(), 40);
}

// Cancelling raises its own exception instead of returning the pages read so far. The request
// comes from inside the progress callback, at report 3 of 30, so the extraction is already under
// way and has pages left.
TEST(PageText, AStopRequestEndsTheExtraction) {
    std::vector<PageSpec> pages(30, page_saying("words"));
    auto bytes = share(test::build_pdf(pages));
    std::stop_source stop;
    ExtractOptions options;
    options.stop = stop.get_token();
    options.progress = [&](int page, int) {
        if (page == 3) stop.request_stop();
    };
    EXPECT_THROW(extractPageTexts(bytes, options), ExtractionCancelled);
}
