// Token estimates and the cutting of page texts into chunks.
#include <gtest/gtest.h>

#include "text/chunking.h"
#include "text/page_text_extraction.h"

using namespace kelvra::text;

namespace {

// `count` sentences "Sentence number N is here." padded to exactly `total` characters.
std::string sentences_of_length(std::size_t total) {
    std::string s;
    for (int n = 1; s.size() < total; ++n) s += (s.empty() ? "" : " ") + std::string("Alpha beta gamma ") + std::to_string(n) + ".";
    s.resize(total, 'x');
    return s;
}

}  // namespace

TEST(Chunking, TokenEstimateIsLengthOverFourRoundedUp) {
    struct Case {
        std::string text;
        int tokens;
    } cases[] = {{"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"äöüß", 1}, {"😀😀", 1}, {"😀😀a", 2}};
    for (const auto& c : cases) EXPECT_EQ(estimateTokenCount(c.text), c.tokens) << c.text;
}

TEST(Chunking, ThePageLimitIsInclusive) {
    auto at_limit = compose_page_text(1, sentences_of_length(3800 * 4), "", "");
    auto over_limit = compose_page_text(2, sentences_of_length(3800 * 4 + 1), "", "");
    ASSERT_EQ(at_limit.tokenCount, 3800);
    ASSERT_EQ(over_limit.tokenCount, 3801);
    auto chunks = extractTextChunks({at_limit, over_limit});
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].pageNumber, 1);
    EXPECT_EQ(chunks[0].content, at_limit.content);
    EXPECT_EQ(chunks[0].tokenCount, 3800);
    int index = 0;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].pageNumber, 2);
        EXPECT_EQ(chunks[i].chunkIndex, index++);
        EXPECT_LE(chunks[i].tokenCount, 3800);
        EXPECT_EQ(chunks[i].tokenCount, estimateTokenCount(chunks[i].content));
    }
}

TEST(Chunking, SentenceSplits) {
    struct Case {
        const char* name;
        std::string text;
        int limit;
        std::vector<std::string> expected;
    } cases[] = {
        // Lower-case after the full stop: never a break.
        {"lower case", "one two. three four. five six.", 3, {"one two. three four. five six."}},
        // An abbreviation before a capitalised name is a break.
        {"abbreviation", "Ask Dr. Smith now.", 3, {"Ask Dr.", "Smith now."}},
        // Sentences are packed up to the limit (3 tokens = 12 characters).
        {"packing", "Ab. Cd. Ef!  Gh? Ij.", 3, {"Ab. Cd. Ef!", "Gh? Ij."}},
        // A single sentence longer than the limit stays whole.
        {"long sentence", "Short. This sentence is far longer than the limit. End.", 3,
         {"Short.", "This sentence is far longer than the limit.", "End."}},
        // White space in the breaks is any kind; empty pieces are dropped.
        {"white space", "  One.\n\tTwo.  ", 1, {"One.", "Two."}},
        {"empty", "   ", 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitIntoSentenceChunks(c.text, c.limit), c.expected) << c.name;
}

TEST(Chunking, PageFieldsCarryIntoChunks) {
    PageText ocr = compose_page_text(3, "", "", "scanned words");
    PageText failed = failed_page_text(4);
    auto chunks = extractTextChunks({ocr, failed});
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].source, "ocr");
    EXPECT_EQ(chunks[0].pageNumber, 3);
    EXPECT_EQ(chunks[1].content, "[Page 4 text extraction failed]");
    EXPECT_EQ(chunks[1].tokenCount, 0);
}
