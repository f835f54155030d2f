// Suggested questions: the cleaning of a model's answer, the excerpt and prompt, and the
// seven-day cache, against the fake AI service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/question_suggestions.h"
#include "ai_fixture.h"
#include "storage/kv_store.h"

using namespace kelvra;
using namespace kelvra::ai;
using nlohmann::json;

TEST(QuestionSuggestionsTest, AnswersAreCleanedIntoAtMostThreeQuestions) {
    struct Case {
        const char* answer;
        std::vector<std::string> questions;
    } cases[] = {
        {"Okay, the user wants questions about the lease.\n"
         "1. **What is the monthly fee?**\n"
         "What are the main points of the contract?\n"
         "How can the tenant end the lease early?",
         {"What is the monthly fee?", "How can the tenant end the lease early?"}},
        {"<THINK>What should I ask?\nMany lines</think>\n- Which deadlines apply to the tenant\n• Is a deposit required by law?",
         {"Which deadlines apply to the tenant?", "Is a deposit required by law?"}},
        {"First, I will read it.\nHere are three:\n2) Why?\nDoes the landlord pay for repairs?\nWhen is rent due each month?\n"
         "Who signs on behalf of the tenant?\nWhat happens after the fourth question?",
         {"Does the landlord pay for repairs?", "When is rent due each month?", "Who signs on behalf of the tenant?"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseGeneratedQuestions(c.answer), c.questions) << c.answer;
    EXPECT_EQ(fallbackQuestions("legal").front(), "What are the main obligations in this document?");
    // A type without a list of its own gets the generic list, not an empty one.
    EXPECT_EQ(fallbackQuestions("recipe"), fallbackQuestions("generic"));
}

TEST(QuestionSuggestionsTest, ExcerptAndPrompt) {
    // Text within the limit comes back unchanged, without the "..." mark.
    EXPECT_EQ(suggestion_excerpt("Short text."), "Short text.");
    // A sentence end past 70 % of the limit: cut just after it.
    std::string late = std::string(3000, 'a') + ". " + std::string(2000, 'b');
    // The limit is 4000 characters, so 70 % of it is 2800. The full stop at index 3000 lies beyond
    // that, and the excerpt ends with it at 3001 characters, without the space or a "..." mark.
    EXPECT_EQ(suggestion_excerpt(late), std::string(3000, 'a') + ".");
    // None there: cut at the limit and marked.
    std::string early = std::string(100, 'a') + ". " + std::string(5000, 'b');
    // The only full stop is at index 100, far below 2800. Cutting there would throw away nearly
    // the whole excerpt, so the hard limit applies.
    auto cut = suggestion_excerpt(early);
    EXPECT_TRUE(cut.ends_with("b..."));
    // 4000 characters of text plus the three dots: the mark is added on top of the limit, not
    // taken out of it.
    EXPECT_EQ(cut.size(), 4003u);

    auto prompt = suggestion_prompt("EXCERPT", "legal");
    EXPECT_TRUE(prompt.starts_with("You are helping someone understand a legal document."));
    EXPECT_NE(prompt.find("Focus on:\n- Key obligations and requirements\n- Important deadlines or dates\n"), std::string::npos);
    EXPECT_NE(prompt.find("- Potential consequences\n\nDocument excerpt:\nEXCERPT\n\nCRITICAL INSTRUCTIONS:\n"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("How can this information be applied in practice?"));
    // An unknown type is left out of the opening sentence, which then speaks of "a document" and
    // does not repeat the unknown word.
    EXPECT_TRUE(suggestion_prompt("x", "unheard-of").starts_with("You are helping someone understand a document. Generate"));
}

TEST(QuestionSuggestionsTest, GeneratedOnceCachedForSevenDaysAndFallbacksOnFailure) {
    test::AiWiring w;
    storage::KvStore kv(w.dir.path() / "local-storage.sqlite");
    std::int64_t now = 1'765'000'000'000;
    // The clock is a lambda that reads the local variable by reference, so moving "now" forward
    // ages the cache entry without any waiting.
    QuestionSuggestions suggestions(w.client, kv, [&] { return now; });
    auto answer = [](const std::string& text) {
        return test::FakeReply::json({{"ok", true}, {"data", {{"answer", text}}}});
    };
    w.fake.script(test::FakeAiService::kChat, answer("What is the fee?\nWhen does the lease end?\nWho pays repairs?"));
    auto first = suggestions.load("h", "The monthly fee is 40 EUR.", "legal", false);
    ASSERT_EQ(first.size(), 3u);
    // The id joins the file hash, the position in the list and the clock in milliseconds at
    // generation. A reload from the cache can therefore be told from a new generation by its ids.
    EXPECT_EQ(first[0].id, "h-q0-1765000000000");
    EXPECT_EQ(first[1].question, "When does the lease end?");
    auto sent = w.fake.requests(test::FakeAiService::kChat).at(0).json_body();
    EXPECT_EQ(sent["model"], "qwen3-4b");
    EXPECT_EQ(sent["mode"], "qa");
    // The excerpt travels as a single chunk labelled page 1.
    EXPECT_EQ(sent["chunks"], json::array({{{"text", "The monthly fee is 40 EUR."}, {"page", 1}}}));

    // Six days are 518,400,000 ms, still under the seven-day lifetime of 604,800,000 ms.
    now += 6LL * 24 * 60 * 60 * 1000;
    // The text differs from the first call, yet the result is the same, ids included: the entry is
    // found by the file hash, not by the content.
    EXPECT_EQ(suggestions.load("h", "ignored", "legal", false), first);  // from the cache
    EXPECT_EQ(w.fake.requests(test::FakeAiService::kChat).size(), 1u);
    auto cached = json::parse(*kv.get("question-suggestions-v2-h"));
    // The expiry counts from the time of generation. The read on day six did not extend it.
    EXPECT_EQ(cached["expiresAt"], 1'765'000'000'000 + kSuggestionLifetimeMs);

    // Eight days on: expired, so generated again; the service fails, so the fallbacks are shown
    // and cached like generated ones.
    now += 2LL * 24 * 60 * 60 * 1000;
    w.fake.script(test::FakeAiService::kChat, test::FakeReply::json({{"ok", false}, {"error", "boom"}}, 500));
    auto fallback = suggestions.load("h", "The monthly fee is 40 EUR.", "legal", false);
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_TRUE(fallback[0].id.starts_with("fallback-q0-"));
    EXPECT_EQ(fallback[0].question, "What are the main obligations in this document?");
    // No reply is scripted for this call. Equal ids, which contain the time, show that the stored
    // fallbacks came back and were not built again.
    EXPECT_EQ(suggestions.load("h", "x", "legal", false), fallback);
    // A refresh asks again.
    w.fake.script(test::FakeAiService::kChat, answer("Okay.\nIs the deposit refundable at the end?"));
    // The last argument skips the cache although the fallback entry has not expired. "Okay." is
    // dropped, and the one question left is not padded with fallbacks.
    auto fresh = suggestions.load("h", "x", "legal", true);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].question, "Is the deposit refundable at the end?");
    // One generation, one failed attempt and one refresh. The two loads answered from the cache
    // added nothing, and the failure was not retried.
    EXPECT_EQ(w.fake.requests(test::FakeAiService::kChat).size(), 3u);
    // A damaged cache entry is a miss.
    kv.set("question-suggestions-v2-h", "{not json");
    w.fake.script(test::FakeAiService::kChat, answer("Which clause covers pets in the flat?"));
    EXPECT_EQ(suggestions.load("h", "x", "legal", false).at(0).question, "Which clause covers pets in the flat?");
}
