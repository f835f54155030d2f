// A panel question from the box to its request: the checks in order, the context by scope (the
// index against the chunk filter, the five-chunk cap), the history a follow-up carries, and the
// preview of what leaves.
#include <gtest/gtest.h>

#include "ai/conversation_history.h"
#include "ai/panel_question.h"
#include "core/user_error.h"
#include "text/search_index.h"

using namespace kelvra;
using namespace kelvra::ai;

namespace {

text::TextChunk chunk(int page, int index, std::string content, int tokens = 10) {
    return {std::move(content), page, index, tokens, std::nullopt};
}

// Page 1: the fee; page 2: six chunks, none of them naming a fee; page 3: the fee again.
std::vector<text::TextChunk> contract() {
    std::vector<text::TextChunk> chunks = {chunk(1, 0, "The monthly Fee is 40 EUR.")};
    for (int i = 0; i < 6; ++i) chunks.push_back(chunk(2, i, "Clause " + std::to_string(i) + " about notice periods."));
    chunks.push_back(chunk(3, 0, "A late fee of 5 EUR applies."));
    return chunks;
}

PanelQuestion ask(std::string question, std::string scope = "document", int page = 1) {
    PanelQuestion q;
    q.fileHash = "h";
    q.question = std::move(question);
    q.scope = std::move(scope);
    q.currentPage = page;
    q.model = "zai-org-glm-5";
    return q;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.what();
    }
    return "";
}

std::vector<std::pair<int, std::string>> sent(const BuiltQuestion& b) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& c : b.request.chunks) out.emplace_back(c.page, c.text);
    return out;
}

ConversationTurn turn(std::string q, std::string a, std::string scope = "document", std::optional<int> page = {}) {
    ConversationTurn t;
    t.question = std::move(q);
    t.answer = std::move(a);
    t.scope = std::move(scope);
    t.pageNumber = page;
    return t;
}

}  // namespace

TEST(PanelQuestionTest, ChecksComeInTheOrderTheUserMeetsThem) {
    auto chunks = contract();
    const std::vector<text::TextChunk> none;
    PanelDocument doc{chunks};
    PanelDocument empty{none};
    PanelDocument scanned{none, true};
    auto selection = ask("What is this?", "selection");
    selection.selectedText = " \n ";
    struct Case {
        PanelQuestion q;
        const PanelDocument* doc;
        std::string error;
    } cases[] = {
        {ask("   "), &doc, "Please enter a question and ensure PDF text is processed"},
        {ask("What is the fee?"), &empty, "Please enter a question and ensure PDF text is processed"},
        {selection, &doc,
         "Please select some text in the PDF first, or change the scope to \"This Page\" or \"Whole Document\""},
        {ask(std::string(1001, 'a')), &doc, "Question must not exceed 1000 characters"},
        {ask("<iframe src=x>"), &doc, "Question contains potentially dangerous content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q.question.substr(0, 40));
        EXPECT_EQ(error_of([&] { check_question(c.q, *c.doc); }), c.error);
    }
    EXPECT_EQ(check_question(ask(std::string(1000, 'a')), doc), QuestionPath::Text);
    // An image-only document goes to the vision path unless the user asks about a selection.
    EXPECT_EQ(check_question(ask("What is shown?"), scanned), QuestionPath::Vision);
    auto picked = ask("What is shown?", "selection");
    picked.selectedText = "a caption";
    EXPECT_EQ(check_question(picked, scanned), QuestionPath::Text);
}

TEST(PanelQuestionTest, ContextByScopeWithoutAnIndex) {
    auto chunks = contract();
    PanelDocument doc{chunks};
    // Whole document: the chunks naming a word of the question, in document order.
    EXPECT_EQ(sent(build_question(ask("Which FEE applies?"), doc, {})),
              (std::vector<std::pair<int, std::string>>{{1, "The monthly Fee is 40 EUR."}, {3, "A late fee of 5 EUR applies."}}));
    // Words of two letters choose nothing ("is", "it"); nothing matching sends the first five.
    auto first_five = sent(build_question(ask("is it ok"), doc, {}));
    ASSERT_EQ(first_five.size(), 5u);
    EXPECT_EQ(first_five.front().first, 1);
    // Page scope: only that page's chunks, at most five, even when none names a word asked.
    auto page2 = build_question(ask("Summarize the key points from this page.", "page", 2), doc, {});
    ASSERT_EQ(page2.request.chunks.size(), 5u);
    for (const auto& c : page2.request.chunks) EXPECT_EQ(c.page, 2);
    EXPECT_EQ(page2.pages, std::vector<int>{2});
    EXPECT_EQ(error_of([&] { build_question(ask("What is the fee?", "page", 9), doc, {}); }),
              "No content found in the selected scope");
    // Selection: the selected text itself, trimmed, on the current page.
    auto selected = ask("Explain this", "selection", 3);
    selected.selectedText = "  late fee  ";
    EXPECT_EQ(sent(build_question(selected, doc, {})), (std::vector<std::pair<int, std::string>>{{3, "late fee"}}));
}

TEST(PanelQuestionTest, WholeDocumentUsesTheIndexWhenItHoldsTheDocument) {
    auto chunks = contract();
    text::MemoryIndexStore index;
    std::vector<std::pair<int, std::string>> pages;
    for (int p = 1; p <= 7; ++p) pages.emplace_back(p, "page " + std::to_string(p) + std::string(p == 4 ? " fee fee fee" : " fee"));
    text::indexDocument(index, "h", pages);
    PanelDocument doc{chunks, false, &index};
    auto built = build_question(ask("What is the fee?"), doc, {});
    // Five whole pages, the best first; the chunk list is not consulted.
    ASSERT_EQ(built.request.chunks.size(), 5u);
    EXPECT_EQ(built.request.chunks[0].page, 4);
    EXPECT_EQ(built.request.chunks[0].text, "page 4 fee fee fee");
    EXPECT_EQ(built.pages, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(error_of([&] { build_question(ask("?!..."), doc, {}); }), "No relevant content found for your question");
    // Page scope and other documents still go through the chunks.
    EXPECT_EQ(build_question(ask("fee", "page", 1), doc, {}).request.chunks[0].text, "The monthly Fee is 40 EUR.");
    auto other = ask("Which fee applies?");
    other.fileHash = "other";
    EXPECT_EQ(build_question(other, doc, {}).request.chunks.size(), 2u);
}

TEST(PanelQuestionTest, FollowUpsCarryTheEarlierTurns) {
    auto chunks = contract();
    PanelDocument doc{chunks};
    std::vector<ConversationTurn> history = {turn("What is the fee?", "40 EUR a month [p. 1]")};
    auto follow = build_question(ask("  What about the late fee?  "), doc, history);
    EXPECT_TRUE(follow.withHistory);
    EXPECT_EQ(follow.request.question,
              "Previous conversation:\n\nUser: What is the fee?\nAssistant: 40 EUR a month [p. 1]\n\n"
              "Current question: What about the late fee?");
    auto fresh = build_question(ask("Which notice periods apply to the tenant after moving out?"), doc, history);
    EXPECT_FALSE(fresh.withHistory);
    EXPECT_EQ(fresh.request.question, "Which notice periods apply to the tenant after moving out?");
    EXPECT_EQ(fresh.request.mode, "qa");
    EXPECT_EQ(fresh.request.model, "zai-org-glm-5");
}

TEST(PanelQuestionTest, FollowUpDetection) {
    std::vector<ConversationTurn> one = {turn("q", "a")};
    struct Case {
        const char* question;
        bool followUp;
    } cases[] = {
        {"What about the second clause of the contract here?", true},
        {"Items listed under the third heading of the contract?", true},  // plain prefix: "it"
        {"Why did they pick the figures for the survey?", true},  // "they" among the first five
        {"Why did the author pick the figures for those surveys?", false},  // pronoun too late, seven words
        {"Who signed the lease?", true},                                    // five words or fewer
        {"Which notice periods apply to the tenant?", false},  // seven words, none of the marks
    };
    for (const auto& c : cases) EXPECT_EQ(isFollowUpQuestion(c.question, one), c.followUp) << c.question;
    EXPECT_FALSE(isFollowUpQuestion("What about it?", {}));
}

TEST(PanelQuestionTest, HistoryTextKeepsTheNewestTurnsThatFit) {
    EXPECT_EQ(formatConversationHistory({}), "");
    // Scope marks: none for the document, the page for page scope, the scope word otherwise.
    EXPECT_EQ(formatConversationHistory({turn("a", "b", "page", 2), turn("c", "d", "selection")}),
              "Previous conversation:\n\nUser: a (page 2)\nAssistant: b\n\nUser: c (selection)\nAssistant: d\n");
    // Three turns of about 1,200 tokens each: only the newest, cut to the budget, ending in "...".
    std::vector<ConversationTurn> long_turns;
    for (char c : {'x', 'y', 'z'}) long_turns.push_back(turn(std::string(2400, c), std::string(2400, c)));
    auto text = formatConversationHistory(long_turns);
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_EQ(text.find('y'), std::string::npos);
    EXPECT_TRUE(text.ends_with("zzz..."));
    EXPECT_LE(estimate_tokens(text), kMaxHistoryTokens + 1);  // the "..." is over the budget by design
    // Two turns that fit and an older one that does not: the older is left out whole.
    std::vector<ConversationTurn> mixed = {turn(std::string(4000, 'o'), "a"), turn("q1", "a1"), turn("q2", "a2")};
    EXPECT_EQ(formatConversationHistory(mixed),
              "Previous conversation:\n\nUser: q1\nAssistant: a1\n\nUser: q2\nAssistant: a2\n");
}

TEST(PanelQuestionTest, PreviewGivesTheScopeAndExactlyWhatLeaves) {
    auto chunks = contract();
    PanelDocument doc{chunks};
    auto whole = send_preview(ask("Which fee applies?"), doc, {}, "ai.example:8443");
    EXPECT_EQ(whole.scopeChunkCount, 8);
    EXPECT_EQ(whole.scopeTokens, 80);
    EXPECT_EQ(whole.host, "ai.example:8443");
    ASSERT_TRUE(whole.send);
    EXPECT_EQ(whole.send->request.chunks.size(), 2u);
    EXPECT_EQ(whole.send->pages, (std::vector<int>{1, 3}));
    // Question (18 characters: 5) and the two chunks (26: 7, 28: 7).
    EXPECT_EQ(whole.send->estimatedTokens, 19);

    auto page = send_preview(ask("", "page", 2), doc, {}, "h");
    EXPECT_EQ(page.scopeChunkCount, 6);
    EXPECT_EQ(page.scopeTokens, 60);
    EXPECT_FALSE(page.send);  // nothing typed: nothing would leave

    auto selection = ask("Explain", "selection");
    selection.selectedText = "abcdefghi";
    auto sel = send_preview(selection, doc, {}, "h");
    EXPECT_EQ(sel.scopeChunkCount, 1);
    EXPECT_EQ(sel.scopeTokens, 3);
    EXPECT_EQ(sel.selectionChars, 9);
}
