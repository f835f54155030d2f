// The search views' searches (index, cached-text fallback, the PDF itself) and where a hit sits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/utf8.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "support/pdf_builder.h"
#include "support/storage_fixture.h"
#include "text/chunking.h"
#include "text/database_index_store.h"
#include "text/document_index.h"
#include "text/page_search.h"
#include "text/page_text_extraction.h"
#include "text/search_index.h"
#include "text/text_cache.h"

using namespace kelvra;
using namespace kelvra::text;

namespace {

std::vector<PageText> page_texts(std::initializer_list<std::string> contents) {
    std::vector<PageText> pages;
    int n = 0;
    for (const auto& c : contents) pages.push_back(PageText{++n, c, 1, std::nullopt});
    return pages;
}

std::shared_ptr<pdf::PdfDocument> open(const test::DocSpec& spec) {
    auto bytes = test::build_pdf(spec);
    return std::make_shared<pdf::PdfDocument>(std::make_shared<const pdf::Bytes>(bytes.begin(), bytes.end()));
}

struct Cached {
    test::StorageFixture fx;
    TextCache cache{fx.storage.databases(), fx.storage.passphrases()};
    DatabaseIndexStore index{fx.storage.databases()};
    void put(const std::string& hash, const std::vector<PageText>& pages) {
        cache.cacheDocumentText(hash, pages, extractTextChunks(pages));
    }
};

}  // namespace

TEST(PageSearch, CachedTextFallbackCountsOverlappingHitsWhereThePdfSearchDoesNot) {
    struct Case {
        std::string text, query;
        std::vector<int> starts;
    } cases[] = {
        {"aaaa", "aa", {0, 1, 2}},
        {"Kelvra and KELVRA", "kelvra", {0, 11}},
        {"a+b (a+b)", "(a+b)", {4}},  // the query is literal text, not a pattern
        {"nothing here", "zzz", {}},
    };
    for (const auto& c : cases) {
        auto hits = substring_search(page_texts({c.text}), c.query);
        std::vector<int> starts;
        for (const auto& h : hits) starts.push_back(h.charStart);
        EXPECT_EQ(starts, c.starts) << c.text;
    }
    auto hits = substring_search(page_texts({"x", "Kelvra and KELVRA"}), "kelvra");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].pageNumber, 2);
    EXPECT_EQ(hits[1].text, "KELVRA");  // the page's own text at the hit
    EXPECT_EQ(hits[1].contextMarks, (std::vector<std::pair<int, int>>{{0, 6}, {11, 17}}));

    // The PDF search continues after the end of each hit.
    test::DocSpec spec;
    spec.pages = {test::PageSpec{}};
    spec.pages[0].lines = {{72, 720, 12, "aaaa"}};
    auto doc = open(spec);
    EXPECT_EQ(direct_search(*doc, "aa", false).size(), 2u);
}

TEST(PageSearch, PdfSearchMatchesCaseOnRequestAndCutsExcerptsAtFiftyCharacters) {
    const std::string left(60, 'x'), right(60, 'y');
    test::DocSpec spec;
    spec.pages = {test::PageSpec{}, test::PageSpec{}};
    spec.pages[1].lines = {{20, 720, 4, left + " Needle " + right}, {20, 700, 4, "short needle"}};
    auto doc = open(spec);

    auto any_case = direct_search(*doc, "needle", false);
    ASSERT_EQ(any_case.size(), 2u);
    EXPECT_EQ(any_case[0].pageNumber, 2);
    EXPECT_EQ(any_case[0].text, "Needle");
    EXPECT_EQ(any_case[0].before, "..." + std::string(49, 'x') + " ");
    EXPECT_EQ(any_case[0].after, " " + std::string(49, 'y') + "...");
    EXPECT_EQ(any_case[1].before.substr(0, 3), "...");

    auto exact = direct_search(*doc, "needle", true);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].before.substr(exact[0].before.size() - 6), "short ");
    EXPECT_TRUE(direct_search(*doc, "NEEDLE", true).empty());
}

TEST(PageSearch, TheIndexIsBuiltOnFirstSearchAndExcerptsAreCutAroundTheHit) {
    Cached c;
    const std::string filler(500, 'z');
    c.put("h", page_texts({"We build State of the Art tools.", filler + " the needle " + filler}));

    auto found = search_document(c.index, c.cache, "h", "state-of-the-art");
    EXPECT_TRUE(found.indexed);
    ASSERT_EQ(found.hits.size(), 1u);
    EXPECT_EQ(found.hits[0].text, "State of the Art");
    EXPECT_EQ(found.hits[0].before, "We build ");
    EXPECT_EQ(found.hits[0].after, " tools.");
    EXPECT_TRUE(isDocumentIndexed(c.index, "h"));

    // 500 characters into a page, the excerpt before the hit is the 100 characters before it.
    auto deep = search_document(c.index, c.cache, "h", "Needle");
    ASSERT_EQ(deep.hits.size(), 1u);
    EXPECT_EQ(deep.hits[0].before, std::string(95, 'z') + " the ");
    EXPECT_EQ(deep.hits[0].before.size(), 100u);
    EXPECT_EQ(deep.hits[0].context, deep.hits[0].before + "needle" + deep.hits[0].after);
    EXPECT_EQ(deep.hits[0].contextMarks, (std::vector<std::pair<int, int>>{{100, 106}}));

    for (const char* q : {"", "   ", "...", "!?"}) EXPECT_TRUE(search_document(c.index, c.cache, "h", q).hits.empty()) << q;
    // No cached text: no index and nothing found, without an error.
    auto none = search_document(c.index, c.cache, "unknown", "needle");
    EXPECT_FALSE(none.indexed);
    EXPECT_TRUE(none.hits.empty());
}

TEST(PageSearch, AnIndexedDocumentFindsWordsItsPagesGainLater) {
    Cached c;
    c.put("h", page_texts({"scanned page", "second"}));
    ASSERT_TRUE(search_document(c.index, c.cache, "h", "scanned").indexed);

    // OCR adds words to page 1: the pages are cached again and the index refreshed.
    auto after = page_texts({"scanned page\nInvoice total 42", "second"});
    c.put("h", after);
    refresh_document_index(c.index, "h", after);
    auto found = search_document(c.index, c.cache, "h", "invoice total");
    ASSERT_EQ(found.hits.size(), 1u);
    EXPECT_EQ(found.hits[0].pageNumber, 1);
    EXPECT_EQ(found.hits[0].text, "Invoice total");

    // A document without an index is left alone (its first search indexes the new texts).
    refresh_document_index(c.index, "other", after);
    EXPECT_FALSE(isDocumentIndexed(c.index, "other"));
}

namespace {

// Helvetica advances in thousandths of an em.
double helvetica_width(const std::string& s, double size) {
    int total = 0;
    for (char ch : s) switch (ch) {
            case 'H': total += 722; break;
            case 'K': total += 667; break;
            case 'e': case 'o': case 'a': total += 556; break;
            case 'l': total += 222; break;
            case 'v': total += 500; break;
            case 'r': total += 333; break;
            case ' ': total += 278; break;
            default: ADD_FAILURE() << "no width for " << ch;
        }
    return total * size / 1000.0;
}

// The boxes of the first occurrence of `word` in the page's text, as extraction composes it.
std::vector<Quad> boxes_of(const pdf::PdfDocument& doc, int index, const std::string& word) {
    pdf::PdfPage page(doc, index);
    auto runs = pdf::text_runs(page, pdf::RunDetail::GlyphBoxes);
    for (const auto& r : runs) EXPECT_EQ(r.glyphs.size(), core::code_point_count(r.str)) << r.str;
    const std::string text = join_run_texts(runs);
    const auto at = text.find(word);
    EXPECT_NE(at, std::string::npos) << text;
    return hit_boxes(runs, static_cast<int>(at), static_cast<int>(at + word.size()));
}

}  // namespace

TEST(HitBoxes, CoverTheGlyphsOfTheHitOnPlainRotatedAndTurnedText) {
    const double size = 12;
    const double start = 72 + helvetica_width("Hello ", size), end = start + helvetica_width("Kelvra", size);
    struct Case {
        const char* name;
        double angle;
        int rotate;
    } cases[] = {{"upright", 0, 0}, {"page turned by /Rotate", 0, 90}, {"text at 90 degrees", 90, 0}};
    for (const auto& c : cases) {
        test::DocSpec spec;
        spec.pages = {test::PageSpec{}};
        spec.pages[0].rotate = c.rotate;
        spec.pages[0].lines = {{72, 400, size, "Hello Kelvra", false, c.angle}};
        auto doc = open(spec);
        auto quads = boxes_of(*doc, 0, "Kelvra");
        ASSERT_EQ(quads.size(), 1u) << c.name;
        const Quad& q = quads[0];
        // Along the baseline from K's origin to a's end; across from below to above the baseline.
        const double rad = c.angle * M_PI / 180, ux = std::cos(rad), uy = std::sin(rad);
        auto along = [&](double x, double y) { return (x - 72) * ux + (y - 400) * uy; };
        auto across = [&](double x, double y) { return -(x - 72) * uy + (y - 400) * ux; };
        EXPECT_NEAR(along(q[0], q[1]), start - 72, 0.05) << c.name;
        EXPECT_NEAR(along(q[2], q[3]), end - 72, 0.05) << c.name;
        EXPECT_NEAR(along(q[6], q[7]), start - 72, 0.05) << c.name;
        EXPECT_NEAR(across(q[0], q[1]), -0.2 * size, 0.01) << c.name;  // the text layer's line box
        EXPECT_NEAR(across(q[6], q[7]), 0.8 * size, 0.01) << c.name;
    }
}

TEST(HitBoxes, AHitAcrossTwoLinesGetsABoxOnEachAndOtherTextNone) {
    test::DocSpec spec;
    spec.pages = {test::PageSpec{}};
    spec.pages[0].lines = {{72, 700, 12, "Hello"}, {72, 680, 12, "Kelvra"}};
    auto doc = open(spec);
    pdf::PdfPage page(*doc, 0);
    auto runs = pdf::text_runs(page, pdf::RunDetail::GlyphBoxes);
    ASSERT_EQ(join_run_texts(runs), "Hello Kelvra");
    auto both = hit_boxes(runs, 3, 8);  // "lo Ke"
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(both[0][1], 700 - 12 * 0.3, 12 * 0.3);  // first box on the first line
    EXPECT_NEAR(both[1][1], 680 - 12 * 0.3, 12 * 0.3);
    EXPECT_NEAR(both[1][0], 72, 0.05);
    // Offsets past the page's own text (form values or OCR text cached after it) have no boxes.
    EXPECT_TRUE(hit_boxes(runs, 20, 30).empty());
    EXPECT_TRUE(hit_boxes(runs, 5, 6).empty());  // the joining blank alone
}
