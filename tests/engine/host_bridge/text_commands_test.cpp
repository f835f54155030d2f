// text.* commands over a real engine: cached page text for the page actions, phrase search that
// builds the index from the cache on first use.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "host_bridge/engine.h"
#include "storage/storage.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "text/page_text_extraction.h"
#include "text/text_cache.h"
#include "viewing/document_registry.h"

using namespace kelvra;
using nlohmann::json;

// Calls go straight to the engine's command table, so a refusal arrives as a thrown UserError
// instead of a status. The test walks one document hash through three stages: nothing cached, text
// cached, then searched. `dir` is declared before `engine` so that the directory outlasts the
// engine using it.
TEST(TextCommands, CachedPageTextAndPhraseSearch) {
    test::TempDir dir;
    host_bridge::Engine engine(dir.path());
    auto& c = engine.commands();
    EXPECT_TRUE(engine.permissions().allows("text.pageText"));

    EXPECT_EQ(c.call("text.pageText", {{"fileHash", "h"}, {"page", 1}})["text"], nullptr);
    // `indexed` false tells a document without text to search from one that was searched without a
    // match.
    EXPECT_EQ(c.call("text.searchPhrase", {{"fileHash", "h"}, {"query", "art"}})["indexed"], false);

    // This cache is built on the engine's own databases and passphrases, so the commands can read
    // what the test writes through it.
    text::TextCache cache(engine.storage().databases(), engine.storage().passphrases());
    std::vector<text::PageText> pages{text::compose_page_text(1, "Intro", "", ""),
                                      text::compose_page_text(2, "The State of the Art in 2024", "", "")};
    cache.cacheDocumentText("h", pages, {});
    EXPECT_EQ(c.call("text.pageText", {{"fileHash", "h"}, {"page", 2}})["text"], "The State of the Art in 2024");
    EXPECT_EQ(c.call("text.pageText", {{"fileHash", "h"}, {"page", 3}})["text"], nullptr);

    json found = c.call("text.searchPhrase", {{"fileHash", "h"}, {"query", "state-of-the-art"}});
    EXPECT_EQ(found["indexed"], true);
    ASSERT_EQ(found["matches"].size(), 1u);
    EXPECT_EQ(found["matches"][0]["pageNumber"], 2);
    // "The " takes offsets 0 to 3, so the match starts at 4. "State of the Art" is 16 characters
    // long, which puts the exclusive end at 20. Hyphens in the query match spaces in the text, and
    // case is ignored.
    EXPECT_EQ(found["matches"][0]["charStart"], 4);
    EXPECT_EQ(found["matches"][0]["charEnd"], 20);
    // Page 1 holds just "Intro" and page 2 just "Art", so a page is ranked without containing
    // every word of the query.
    EXPECT_EQ(c.call("text.rankPages", {{"fileHash", "h"}, {"query", "intro art"}})["pages"].size(), 2u);
    // Leaving out the page number is an error, whereas a page without cached text gave null above.
    EXPECT_THROW(c.call("text.pageText", {{"fileHash", "h"}}), UserError);
}

// Two keys are in play: `search.find` takes a file hash and reads the cached text, while
// `search.direct` and `search.highlights` take the id of an open document. The cached strings
// repeat what is drawn on the pages, so both routes can be held to the same matches.
TEST(SearchCommands, FindDirectSearchAndHighlightsOfAnOpenDocument) {
    test::TempDir dir;
    host_bridge::Engine engine(dir.path());
    auto& c = engine.commands();
    EXPECT_TRUE(engine.permissions().allows("search.find"));

    test::PageSpec page;
    page.lines = {{72, 700, 12, "Hello Kelvra"}};
    auto bytes = test::build_pdf({page, page});
    const std::string id = engine.documents().open(core::Bytes(bytes.begin(), bytes.end()), "two.pdf");

    text::TextCache cache(engine.storage().databases(), engine.storage().passphrases());
    std::vector<text::PageText> pages{text::compose_page_text(1, "Hello Kelvra", "", ""),
                                      text::compose_page_text(2, "Hello Kelvra", "", "")};
    cache.cacheDocumentText("h", pages, {});
    json found = c.call("search.find", {{"fileHash", "h"}, {"query", "KELVRA"}});
    EXPECT_EQ(found["indexed"], true);
    ASSERT_EQ(found["results"].size(), 2u);
    EXPECT_EQ(found["results"][1]["pageNumber"], 2);
    EXPECT_EQ(found["results"][1]["before"], "Hello ");
    // Offsets are within the context string: "Hello " fills 0 to 5, and the six letters of
    // "Kelvra" run from 6 to the exclusive end 12.
    EXPECT_EQ(found["results"][1]["contextMarks"], json::parse("[[6, 12]]"));

    EXPECT_EQ(c.call("search.direct", {{"docId", id}, {"query", "kelvra"}, {"matchCase", true}})["results"].size(), 0u);
    EXPECT_EQ(c.call("search.direct", {{"docId", id}, {"query", "kelvra"}})["results"].size(), 2u);

    // The answer keeps one entry per range, in order. The empty range [0, 0] yields an empty list,
    // not a dropped entry, so the caller can match boxes to ranges by index.
    json boxes = c.call("search.highlights", {{"docId", id}, {"page", 2}, {"ranges", json::parse("[[6, 12], [0, 0]]")}});
    ASSERT_EQ(boxes["boxes"].size(), 2u);
    ASSERT_EQ(boxes["boxes"][0].size(), 1u);
    EXPECT_EQ(boxes["boxes"][0][0].size(), 8u);
    EXPECT_TRUE(boxes["boxes"][1].empty());

    // In turn: a page past the end of the two-page document, a range that ends before it starts, a
    // range with one bound, and no ranges at all. The first case passes an empty list, so the page
    // number alone is at fault.
    struct Bad {
        json args;
        std::string message;
    } bad[] = {
        {{{"docId", id}, {"page", 3}, {"ranges", json::array()}}, "Page out of range"},
        {{{"docId", id}, {"page", 1}, {"ranges", json::parse("[[5, 2]]")}}, "Invalid argument: ranges"},
        {{{"docId", id}, {"page", 1}, {"ranges", json::parse("[[1]]")}}, "Invalid argument: ranges"},
        {{{"docId", id}, {"page", 1}}, "Missing argument: ranges"},
    };
    for (const auto& b : bad) {
        try {
            c.call("search.highlights", b.args);
            ADD_FAILURE() << b.args.dump();
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), b.message) << b.args.dump();
        }
    }
}
