#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// What went wrong with an AI request, in the user's words: every failure the panel shows (a
// refused request, a broken stream, an empty answer) is classified once here, so the texts, the
// retry decision and the rate-limit wait agree wherever they are shown.
namespace kelvra::ai {

struct AiError {
    std::string type;  // "balance_exhausted", "rate_limit", "network", "server_error", "auth",
                       // "timeout", "empty_response", "malformed_response" or "unknown"
    std::string message;      // the raw text
    std::string userMessage;  // what the panel shows
    bool retryable = true;
    std::optional<int> waitTimeSeconds;  // rate limits only, when the text names a wait
};

// The first class whose words the lower-cased text contains (the order of the table in the
// design notes decides between texts that name several).
AiError classifyAiError(std::string_view message);
// The panel's own finding of an empty answer (no service text to classify).
AiError empty_answer_error();

// Waits a rate-limit text names ("wait 5 seconds", "retry after 42s", "30 seconds before",
// "please wait 10", "12 s remaining"): the first pattern giving 1..3599 seconds.
std::optional<int> parse_wait_time_seconds(std::string_view message);
// The wait of a Retry-After header given in whole seconds, when it is 1..3599 (dates are not read).
std::optional<int> retry_after_seconds(std::string_view header);
// "1 second", "45 seconds", "2 minutes", "1m 30s".
std::string format_wait_duration(int seconds);

// {type, message, userMessage, retryable, waitTimeSeconds?, waitText?}
void to_json(nlohmann::json& j, const AiError& e);

}  // namespace kelvra::ai
