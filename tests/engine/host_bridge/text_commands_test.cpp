// text.* commands over a real engine: cached page text for the page actions, phrase search that
// builds the index from the cache on first use.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "host_bridge/engine.h"
#include "storage/storage.h"
#include "support/temp_dir.h"
#include "text/page_text_extraction.h"
#include "text/text_cache.h"

using namespace kelvra;
using nlohmann::json;

TEST(TextCommands, CachedPageTextAndPhraseSearch) {
    test::TempDir dir;
    host_bridge::Engine engine(dir.path());
    auto& c = engine.commands();
    EXPECT_TRUE(engine.permissions().allows("text.pageText"));

    EXPECT_EQ(c.call("text.pageText", {{"fileHash", "h"}, {"page", 1}})["text"], nullptr);
    EXPECT_EQ(c.call("text.searchPhrase", {{"fileHash", "h"}, {"query", "art"}})["indexed"], false);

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
    EXPECT_EQ(found["matches"][0]["charStart"], 4);
    EXPECT_EQ(found["matches"][0]["charEnd"], 20);
    EXPECT_EQ(c.call("text.rankPages", {{"fileHash", "h"}, {"query", "intro art"}})["pages"].size(), 2u);
    EXPECT_THROW(c.call("text.pageText", {{"fileHash", "h"}}), UserError);
}
