// Tokens, phrase search and page ranking over an index kept in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/search_index_store.h"
#include "support/storage_fixture.h"
#include "text/database_index_store.h"
#include "text/search_index.h"
#include "text/tokenizer.h"

using namespace kelvra::text;

// Checks the path from text to search hit: tokenize splits a text into lower-case words, indexPage
// and indexDocument record where each word stands in an IndexStore, and searchPhrase and
// rankPagesByTokens answer queries from those positions. Queries go through the same kind of
// splitting, so punctuation and case don't matter to a match. The store is passed into each call,
// and positions are kept per document key and page number. The phrase tests pin exact offsets, and
// the last test runs the same queries on the database store and the memory store and expects equal
// answers.
TEST(Tokenizer, SplitsAtWhiteSpaceAndPunctuationAndLowerCases) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"State-of-the-Art", {"state", "of", "the", "art"}},
        {"  Hello,\u00a0WORLD!  ", {"hello", "world"}},
        {"«Grüße» — ΟΔΟΣ", {"grüße", "οδος"}},  // Unicode punctuation; final sigma lower-cases to ς
        {"$5 + 3 = 8", {"$5", "+", "3", "=", "8"}},  // symbols are not punctuation
        {"...!?;", {}},
        {"", {}},
    };
    cases[2].tokens[1] = "οδος";
    // A sigma takes two bytes in UTF-8, so the last 2 of the word's 8 bytes are swapped for
    // another two-byte letter. The expected word then ends in ς whichever sigma the literal
    // carries.
    cases[2].tokens[1].replace(cases[2].tokens[1].size() - 2, 2, "ς");
    for (const auto& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

TEST(SearchIndex, PhrasesMatchAcrossPunctuationAndCase) {
    MemoryIndexStore store;
    indexDocument(store, "h", {{1, "We build State of the Art tools."}, {2, "state-of-the-art, and the art of state"}});
    auto matches = searchPhrase(store, "h", "state-of-the-art");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].pageNumber, 1);
    // "We build " fills offsets 0 to 8, so the match starts at 9. The phrase is 16 characters long
    // and charEnd is exclusive, giving 25. Its tokenIndex is 2 because "we" and "build" are tokens
    // 0 and 1.
    EXPECT_EQ(matches[0].charStart, 9);
    EXPECT_EQ(matches[0].charEnd, 25);
    EXPECT_EQ(matches[0].tokenIndex, 2);
    EXPECT_EQ(matches[0].context, "We build State of the Art tools.");
    EXPECT_EQ(matches[0].matchedTokens, (std::vector<std::string>{"state", "of", "the", "art"}));
    EXPECT_EQ(matches[1].pageNumber, 2);
    EXPECT_EQ(matches[1].charStart, 0);
    EXPECT_EQ(matches[1].charEnd, 16);

    // Queries without a single word in them give no match, rather than matching everywhere.
    for (const char* q : {"...", " - !", ""}) EXPECT_TRUE(searchPhrase(store, "h", q).empty()) << q;
    // Both words are on both pages, but "art" is followed by "tools", "and" or "of", never
    // directly by "state".
    EXPECT_TRUE(searchPhrase(store, "h", "art state").empty());
    EXPECT_TRUE(searchPhrase(store, "other", "state").empty());
}

TEST(SearchIndex, OffsetsCountUtf16UnitsAndContextIsClipped) {
    MemoryIndexStore store;
    const std::string before(150, 'x');
    // "😀" is two UTF-16 units, "é" one.
    indexPage(store, "h", 1, "😀 é " + before + " needle in the haystack");
    auto m = searchPhrase(store, "h", "Needle");
    ASSERT_EQ(m.size(), 1u);
    // The terms are the emoji (2), a space, "é", a space, the 150 letters and a space: 156.
    // Counting UTF-8 bytes or code points would give another number.
    EXPECT_EQ(m[0].charStart, 2 + 1 + 1 + 1 + 150 + 1);
    EXPECT_EQ(m[0].charEnd, m[0].charStart + 6);
    // The context begins 100 units before the match, which leaves 99 letters and the space. After
    // the match only 16 units remain, so that side is not cut.
    EXPECT_EQ(m[0].context, std::string(99, 'x') + " needle in the haystack");
}

TEST(SearchIndex, AMatchEndsWhereItsLastWordEnds) {
    // The last word also stands earlier, inside a longer word: the match still ends at the
    // phrase's own last word.
    struct Case {
        std::string text, query;
        // Offsets with an exclusive end. In the second case "art" starts at 4, and the double
        // space puts the last "ART" at 17 to 20. Searching for the last word from the start of the
        // match would find the first "art" and end at 7.
        int start, end;
    } cases[] = {
        {"banana an apple", "banana an", 0, 9},
        {"the art, of the  ART!", "art of the art", 4, 20},
        {"Ünïcode — «quoted» words", "quoted words", 11, 24},
    };
    for (const auto& c : cases) {
        for (bool database : {false, true}) {
            // Each case gets a fresh storage folder, so page 1 of "h" starts out empty in both
            // stores.
            kelvra::test::StorageFixture fx;
            DatabaseIndexStore db(fx.storage.databases());
            MemoryIndexStore memory;
            // The cast gives both branches the common type IndexStore&; without it the conditional
            // has two unrelated store types and does not compile.
            IndexStore& store = database ? static_cast<IndexStore&>(db) : memory;
            indexPage(store, "h", 1, c.text);
            auto m = searchPhrase(store, "h", c.query);
            ASSERT_EQ(m.size(), 1u) << c.text;
            EXPECT_EQ(m[0].charStart, c.start) << c.text;
            EXPECT_EQ(m[0].charEnd, c.end) << c.text;
        }
    }
    MemoryIndexStore store;
    indexPage(store, "h", 1, "state art of the");
    EXPECT_TRUE(searchPhrase(store, "h", "state of").empty());  // the words, but not in sequence
    EXPECT_TRUE(searchPhrase(store, "h", "the art of").empty());  // runs past the page's end
}

TEST(SearchIndex, RankingAndReindexing) {
    MemoryIndexStore store;
    EXPECT_FALSE(isDocumentIndexed(store, "h"));
    indexDocument(store, "h", {{1, "apple"}, {2, "pear pear apple"}, {3, "pear"}, {4, "plum"}});
    EXPECT_TRUE(isDocumentIndexed(store, "h"));
    EXPECT_FALSE(isDocumentIndexed(store, "other"));

    // A page scores one point for each position of a query word: page 2 has "pear" twice and
    // "apple" once, pages 3 and 1 have one word each. Page 4 has neither word and is left out
    // instead of being ranked with 0.
    auto ranked = rankPagesByTokens(store, "h", "pear apple");
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].pageNumber, 2);  // 3 positions
    EXPECT_EQ(ranked[0].score, 3);
    EXPECT_EQ(ranked[0].text, "pear pear apple");
    EXPECT_EQ(ranked[1].pageNumber, 3);  // ties keep the order first counted (pear came first)
    EXPECT_EQ(ranked[2].pageNumber, 1);
    // The last argument caps the number of pages returned.
    EXPECT_EQ(rankPagesByTokens(store, "h", "pear apple", 1).size(), 1u);

    // Re-indexing a page replaces its positions, including those of words it no longer has.
    indexPage(store, "h", 2, "plum");
    // Page 2 lost both its pears, so only page 3 still matches.
    EXPECT_EQ(searchPhrase(store, "h", "pear").size(), 1u);
    auto plums = searchPhrase(store, "h", "plum");
    ASSERT_EQ(plums.size(), 2u);
    // Page 2 got its "plum" after page 4 did, yet comes first: matches come in page order, not in
    // the order of indexing.
    EXPECT_EQ(plums[0].pageNumber, 2);
    EXPECT_EQ(plums[1].pageNumber, 4);
}

TEST(DatabaseIndex, TheLocalDatabaseAnswersLikeMemory) {
    kelvra::test::StorageFixture fx;
    DatabaseIndexStore db(fx.storage.databases());
    MemoryIndexStore memory;
    const std::vector<std::pair<int, std::string>> pages = {
        {1, "State of the Art — a survey. The art of the state."}, {2, "Nothing here"}, {3, "state-of-the-art again"}};
    EXPECT_FALSE(isDocumentIndexed(db, "h"));
    indexDocument(db, "h", pages);
    indexDocument(memory, "h", pages);
    EXPECT_TRUE(isDocumentIndexed(db, "h"));
    for (const char* query : {"state of the art", "the", "art", "nothing", "missing"}) {
        auto a = searchPhrase(db, "h", query);
        auto b = searchPhrase(memory, "h", query);
        // Must stop the test on a difference, since the loop below uses one index for both lists.
        ASSERT_EQ(a.size(), b.size()) << query;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].pageNumber, b[i].pageNumber);
            EXPECT_EQ(a[i].charStart, b[i].charStart);
            EXPECT_EQ(a[i].charEnd, b[i].charEnd);
            EXPECT_EQ(a[i].context, b[i].context);
        }
        auto ra = rankPagesByTokens(db, "h", query), rb = rankPagesByTokens(memory, "h", query);
        ASSERT_EQ(ra.size(), rb.size());
        for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(ra[i].pageNumber, rb[i].pageNumber);
    }
    // The records are in clear, with the date as text.
    auto record = fx.storage.searchIndex().getPage("h", 1);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["text"], pages[0].second);
    EXPECT_TRUE((*record)["indexedAt"].is_string());
    auto token = fx.storage.searchIndex().getToken("h", "state");
    ASSERT_TRUE(token);
    // One token record gathers the positions from the whole document: "state" stands twice on page
    // 1 and once on page 3.
    EXPECT_EQ((*token)["positions"].size(), 3u);
}
