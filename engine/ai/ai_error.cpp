/*
 * Sorts the raw text of an AI failure into a kind, a sentence for the user and a retry flag, by
 * looking for known phrases in the lower-cased message. The first group that matches decides, so
 * the order of the tests is part of the behavior. Rate limit texts are also searched for a wait,
 * which passes the same range check as a Retry-After header value. The JSON form adds that wait as
 * a number and as readable text.
 */
#include "ai/ai_error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <regex>

#include "text/unicode.h"

namespace kelvra::ai {

namespace {

// A wait outside this range is not believed (a stray number, a date).
constexpr int kMinWaitSeconds = 1;
// One second short of an hour, so an accepted wait is at most "59m 59s" and format_wait_duration
// needs no hours.
constexpr int kMaxWaitSeconds = 3599;

// Looks for plain substrings with no regard to case or word boundaries: the text must be
// lower-cased first and the words written in lower case.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// Tried in order on the lower-cased text; the first giving a wait in range wins.
const std::array<std::regex, 5>& wait_patterns() {
    // Static, because building a regex is costly and these never change. The \b after the unit
    // stops a bare "s" from matching the start of a longer word, as in "wait 5 steps".
    static const std::array<std::regex, 5> patterns = {
        std::regex(R"(wait\s+(\d+)\s*(?:seconds?|secs?|s)\b)"),
        std::regex(R"(retry\s+(?:in|after)\s+(\d+)\s*(?:seconds?|secs?|s)\b)"),
        std::regex(R"((\d+)\s*(?:seconds?|secs?|s)\s+(?:before|until)\b)"),
        std::regex(R"(please\s+wait\s+(\d+))"),
        std::regex(R"((\d+)\s*s\s+remaining)"),
    };
    return patterns;
}

// The number a pattern captured, when it is a wait we believe (digits past int range are not).
std::optional<int> wait_in_range(std::string_view digits) {
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too large for int set ec, and anything left after the number leaves end short of the
    // text; both mean no wait.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < kMinWaitSeconds || value > kMaxWaitSeconds) return std::nullopt;
    return value;
}

// " Available again at X." when the service says when the balance returns.
std::string available_again(std::string_view message) {
    // The capture stops at the first period followed by white space or the end, so "available
    // again at 10.30 UTC. Try later" gives "10.30 UTC". It searches the original message, ignoring
    // case, so that the time keeps its spelling.
    static const std::regex pattern(R"(available again at\s+(.+?)\.(?:\s|$))", std::regex::icase);
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(message.begin(), message.end(), m, pattern)) return "";
    return " Available again at " + m[1].str() + ".";
}

}  // namespace

std::optional<int> parse_wait_time_seconds(std::string_view message) {
    // Kept in a named variable because the match results point into it.
    const std::string lower = text::to_lower(message);
    // Each pattern's first match only: a later pattern may still give a wait when it does not.
    for (const auto& pattern : wait_patterns()) {
        std::smatch m;
        // In "wait 9999 seconds, retry in 20 s" the first pattern captures 9999, which is out of
        // range, so the loop goes on and the second gives 20.
        if (std::regex_search(lower, m, pattern))
            if (auto wait = wait_in_range(m[1].str())) return wait;
    }
    return std::nullopt;
}

std::optional<int> retry_after_seconds(std::string_view header) {
    // Retry-After may also hold a date, which this refuses along with signs and spaces. The
    // unsigned char parameter matters: isdigit is undefined for negative char values.
    if (header.empty() || !std::all_of(header.begin(), header.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return wait_in_range(header);
}

// 1 gives "1 second", 120 gives "2 minutes" and 90 gives "1m 30s"; the short form is used only
// when minutes and seconds are both needed.
std::string format_wait_duration(int seconds) {
    auto unit = [](int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
    if (seconds < 60) return unit(seconds, "second");
    if (seconds % 60 == 0) return unit(seconds / 60, "minute");
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

AiError classifyAiError(std::string_view message) {
    const std::string t = text::to_lower(message);
    AiError e;
    e.message = std::string(message);
    // Fills the shared `e` and returns a copy, so a wait stored in it before the call is kept.
    auto set = [&](const char* type, std::string user, bool retryable) {
        e.type = type;
        e.userMessage = std::move(user);
        e.retryable = retryable;
        return e;
    };
    // Tested first because waiting briefly does not refill a balance: "insufficient balance,
    // service temporarily unavailable" must not fall through to the retryable server error.
    if (contains_any(t, {"balance_exhausted", "credits exhausted", "insufficient balance", "insufficient credit",
                         "payment required", "402", "diem"}))
        return set("balance_exhausted", "AI service temporarily unavailable." + available_again(message), false);
    // Ahead of the status codes, so "503 too many requests" is still a rate limit and keeps its
    // wait.
    if (contains_any(t, {"rate limit", "rate_limit", "too many requests"})) {
        e.waitTimeSeconds = parse_wait_time_seconds(message);
        return set("rate_limit",
                   e.waitTimeSeconds ? "Please wait " + std::to_string(*e.waitTimeSeconds) + " seconds before trying again."
                                     : "Rate limit exceeded. Please wait a moment before trying again.",
                   true);
    }
    if (contains_any(t, {"network", "failed to fetch", "net::", "econnrefused", "enotfound", "dns"}))
        return set("network", "Unable to connect to the AI service. Please check your internet connection and try again.", true);
    // Wins over the timeout test below: "504 gateway timeout" is a server error.
    if (contains_any(t, {"500", "502", "503", "504", "server error", "service unavailable", "temporarily unavailable",
                         "upstream error", "unexpected error", "internal error", "stream interrupted"}))
        return set("server_error", "The AI service is temporarily unavailable. Please try again in a moment.", true);
    // Not retryable, since the same credentials would be refused again.
    if (contains_any(t, {"401", "unauthorized", "sign in", "authentication", "api key"}))
        return set("auth", "Authentication error. Please sign in again or check your API key.", false);
    if (contains_any(t, {"timeout", "timed out", "deadline"}))
        return set("timeout", "The request timed out. The AI service may be busy. Please try again.", true);
    if (contains_any(t, {"no summary", "no answer", "no response", "empty response"}))
        return set("empty_response", "The AI returned an empty response. Please try rephrasing your question.", true);
    if (contains_any(t, {"parse", "json", "malformed", "invalid response"}))
        return set("malformed_response", "Received an unexpected response from the AI. Please try again.", true);
    // Also reached by an empty message, which contains none of the phrases. Unknown failures are
    // offered for retry.
    return set("unknown", "Something went wrong with the AI service. Please try again.", true);
}

// For an answer that arrived but was empty, where there is no error text to classify. The type
// matches the one classifyAiError gives for such texts, but the advice differs. The values are
// positional and must follow the field order of AiError.
AiError empty_answer_error() {
    return {"empty_response", "AI returned empty response",
            "The AI could not generate a response for your question. Please try rephrasing or ask a different question.",
            true, std::nullopt};
}

void to_json(nlohmann::json& j, const AiError& e) {
    j = {{"type", e.type}, {"message", e.message}, {"userMessage", e.userMessage}, {"retryable", e.retryable}};
    // Both keys are left out when no wait is known, so readers must test for them. A wait of 90
    // gives waitTimeSeconds 90 and waitText "1m 30s".
    if (e.waitTimeSeconds) {
        j["waitTimeSeconds"] = *e.waitTimeSeconds;
        j["waitText"] = format_wait_duration(*e.waitTimeSeconds);
    }
}

}  // namespace kelvra::ai
