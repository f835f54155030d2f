// Numbered references in answers: where the references part starts, which lines are references,
// and the markers' places in the view's units.
#include <gtest/gtest.h>

#include "ai/answer_references.h"

using namespace kelvra::ai;

TEST(AnswerReferencesTest, AHeadingLineSplitsAndQuotedFormsWin) {
    auto p = parseAnswerReferences(
        "The fee is 40 EUR [1] and rises yearly [2].\n"
        "  References:  \n"
        "[1] Page 3: \"The monthly fee is 40 EUR.\"\n"
        "[2] Page 4: It rises by 2% a year.\n"
        "[1] Page 9: 'a second [1], not the quoted one'\n"
        "[3] Page 5: \"\"\n"
        "Not a reference line");
    EXPECT_TRUE(p.hasFootnotes);
    EXPECT_EQ(p.mainText, "The fee is 40 EUR [1] and rises yearly [2].");
    EXPECT_TRUE(p.referencesText.starts_with("\n  References:"));
    EXPECT_EQ(p.references, (std::vector<AnswerReference>{{1, 3, "The monthly fee is 40 EUR."}, {2, 4, "It rises by 2% a year."}}));
    EXPECT_EQ(p.citationPositions, (std::vector<CitationPosition>{{1, 18, "[1]", 21}, {2, 39, "[2]", 42}}));
}

TEST(AnswerReferencesTest, OtherShapes) {
    struct Case {
        const char* text;
        const char* mainText;
        std::size_t references;
        bool hasFootnotes;
        std::size_t markers;
    } cases[] = {
        // A blank line and the first reference, without a heading.
        {"Rent is due monthly [1].\n\n[1] Page 2: \"Rent is due on the first.\"", "Rent is due monthly [1].", 1, true, 1},
        // Markers but no references part: plain text, markers still found.
        {"See [1] and [2].", "See [1] and [2].", 0, false, 2},
        // A heading with nothing readable below it is no footnote answer.
        {"Answer [1].\nSources:\n- the contract", "Answer [1].", 0, false, 1},
        // The heading must be a line of its own after a line feed.
        {"Sources: the contract [1]", "Sources: the contract [1]", 0, false, 1},
        // [0] and numbers past int range are not markers.
        {"x [0] y [99999999999] z", "x [0] y [99999999999] z", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parseAnswerReferences(c.text);
        EXPECT_EQ(p.mainText, c.mainText);
        EXPECT_EQ(p.references.size(), c.references);
        EXPECT_EQ(p.hasFootnotes, c.hasFootnotes);
        EXPECT_EQ(p.citationPositions.size(), c.markers);
    }
    // Positions count UTF-16 units: "€" is one, "𝄞" two.
    auto p = parseAnswerReferences("€𝄞 [1]");
    ASSERT_EQ(p.citationPositions.size(), 1u);
    EXPECT_EQ(p.citationPositions[0].position, 4);
    // A very long line is text, never a reference (and never stalls the parser).
    std::string long_line = "Answer.\nReferences:\n[1] Page 1: \"" + std::string(100000, 'q') + "\"";
    EXPECT_FALSE(parseAnswerReferences(long_line).hasFootnotes);
}
