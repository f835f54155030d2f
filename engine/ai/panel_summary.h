#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "text/page_text.h"

namespace kelvra::storage {
class RateLimiter;
}

namespace kelvra::ai {

class AiClient;

// The document summary of the panel: the first text chunk, asked as a "summary" (queued with
// key chat:<fileHash>:summary), counted against the same AI rate limit as the panel's questions.
struct SummaryRequest {
    std::string fileHash;
    std::string model;
    // The document's sanitised chunks when they go instead of its text (see substitute_sanitized).
    std::optional<std::vector<ContextChunk>> sanitizedChunks;
};

inline constexpr double kSummaryTemperature = 0.3;
inline constexpr int kPanelMaxOutputTokens = 16000;

// The summary text. Failures are UserErrors with the raw texts the panel classifies: "No text
// extracted from PDF yet", the rate limit's wait, the service's message, "AI returned empty
// response" (a missing or blank answer, or the texts "undefined" and "null").
std::string generate_summary(AiClient& client, storage::RateLimiter& limiter, const SummaryRequest& request,
                             const std::vector<text::TextChunk>& chunks);

// Whether a service answer counts as no answer at all.
bool is_empty_answer(const std::string& answer);

}  // namespace kelvra::ai
