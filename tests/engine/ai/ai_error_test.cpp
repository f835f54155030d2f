// Classification of AI failures: the class decides the text shown, whether Retry is offered and
// the countdown, so each row is a text the service or the client really produces.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/ai_error.h"

using namespace kelvra::ai;

// Checks how the text of a failure becomes a class, a message for the user, a retry flag and an
// optional wait. classifyAiError takes the first class that matches, so rows whose text fits two
// classes fix the order of the checks. The later tests cover its parts: how seconds are found in
// free text, how they are worded, and how the record looks as JSON. Empty and unfamiliar texts
// must still give a usable record, of the class "unknown".
TEST(AiErrorTest, ClassifiesByTheFirstMatchingClass) {
    struct Case {
        const char* message;
        const char* type;
        const char* userMessage;
        // False in the rows for an exhausted balance and for authentication, where trying again
        // would not help; true in the others.
        bool retryable;
        // Empty when the text names no number of seconds. "Too Many Requests" is a rate limit
        // without a wait, so its user message speaks of a moment and not of a count.
        std::optional<int> wait;
    } cases[] = {
        {"HTTP 402: Payment Required", "balance_exhausted", "AI service temporarily unavailable.", false, {}},
        // The return time keeps the service's spelling; a dotted time stays whole.
        {"DIEM balance exhausted. Available again at 2026-12-18T00:00:00.000Z. Sorry", "balance_exhausted",
         "AI service temporarily unavailable. Available again at 2026-12-18T00:00:00.000Z.", false, {}},
        // Balance wins over the rate-limit words in the same text.
        {"insufficient credit (rate limit)", "balance_exhausted", "AI service temporarily unavailable.", false, {}},
        {"Rate limit exceeded, please wait 5 seconds", "rate_limit", "Please wait 5 seconds before trying again.", true, 5},
        {"Too Many Requests", "rate_limit", "Rate limit exceeded. Please wait a moment before trying again.", true, {}},
        {"rate_limit: retry after 42s", "rate_limit", "Please wait 42 seconds before trying again.", true, 42},
        {"Network error: Failed to connect", "network",
         "Unable to connect to the AI service. Please check your internet connection and try again.", true, {}},
        {"getaddrinfo ENOTFOUND api.example", "network",
         "Unable to connect to the AI service. Please check your internet connection and try again.", true, {}},
        {"HTTP 503", "server_error", "The AI service is temporarily unavailable. Please try again in a moment.", true, {}},
        {"Stream interrupted before the answer ended", "server_error",
         "The AI service is temporarily unavailable. Please try again in a moment.", true, {}},
        {"401 Unauthorized", "auth", "Authentication error. Please sign in again or check your API key.", false, {}},
        {"Invalid API key", "auth", "Authentication error. Please sign in again or check your API key.", false, {}},
        {"Request timed out", "timeout", "The request timed out. The AI service may be busy. Please try again.", true, {}},
        {"No answer in response", "empty_response",
         "The AI returned an empty response. Please try rephrasing your question.", true, {}},
        {"Unexpected token < in JSON at position 0", "malformed_response",
         "Received an unexpected response from the AI. Please try again.", true, {}},
        {"Something odd", "unknown", "Something went wrong with the AI service. Please try again.", true, {}},
        {"", "unknown", "Something went wrong with the AI service. Please try again.", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto e = classifyAiError(c.message);
        EXPECT_EQ(e.type, c.type);
        // The original text is kept unchanged next to the wording for the user.
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.userMessage, c.userMessage);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.waitTimeSeconds, c.wait);
    }
}

TEST(AiErrorTest, WaitTimePatternsAndTheirRange) {
    struct Case {
        const char* message;
        // An empty value means no usable wait, which is different from a wait of 0; a text that
        // says 0 seconds gives an empty value as well.
        std::optional<int> wait;
    } cases[] = {
        {"Please WAIT 5 Seconds", 5},
        {"wait 3 sec", 3},
        {"wait 7s and try again", 7},
        {"Retry in 12 seconds", 12},
        {"retry after 42 secs", 42},
        {"you need 30 seconds before the next call", 30},
        {"blocked 9s until reset", 9},
        {"please wait 10", 10},
        {"12 s remaining", 12},
        {"wait 3600 seconds", {}},    // an hour or more is not believed
        {"wait 0 seconds", {}},
        // A pattern out of range gives way to a later one that is in range.
        {"wait 0 seconds; 8s remaining", 8},
        {"wait 99999999999999999999 seconds", {}},  // past int range: no wait, no crash
        {"retry later", {}},
        {"wait five seconds", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The number may stand before or after the words, and letter case does not matter. In
        // "wait 0 seconds; 8s remaining" the 0 is out of range, so the search goes on and finds 8.
        // Only digits count, so "five" gives nothing.
        EXPECT_EQ(parse_wait_time_seconds(c.message), c.wait);
    }
}

TEST(AiErrorTest, DurationsAndTheRecordTheViewReads) {
    // Exactly 1 takes the singular, for seconds and for minutes alike.
    EXPECT_EQ(format_wait_duration(1), "1 second");
    EXPECT_EQ(format_wait_duration(59), "59 seconds");
    EXPECT_EQ(format_wait_duration(60), "1 minute");
    EXPECT_EQ(format_wait_duration(180), "3 minutes");
    // Whole minutes are written out, but a remainder switches to the short form: 90 = 1 × 60 + 30
    // gives "1m 30s".
    EXPECT_EQ(format_wait_duration(90), "1m 30s");

    // Assigning to json converts the record into what the view reads. The conversion adds
    // waitText, the worded form of the same 90 seconds.
    nlohmann::json limited = classifyAiError("rate limit: wait 90 seconds");
    EXPECT_EQ(limited["waitTimeSeconds"], 90);
    EXPECT_EQ(limited["waitText"], "1m 30s");
    nlohmann::json empty = empty_answer_error();
    // The comparison covers the whole object, so it also shows that the wait fields are left out,
    // not set to null, when there is no wait. The user text differs from the one the classifier
    // gives for the same type.
    EXPECT_EQ(empty, (nlohmann::json{{"type", "empty_response"},
                                     {"message", "AI returned empty response"},
                                     {"userMessage",
                                      "The AI could not generate a response for your question. Please try rephrasing or "
                                      "ask a different question."},
                                     {"retryable", true}}));
}
