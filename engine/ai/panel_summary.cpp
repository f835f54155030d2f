/*
 * Asks the AI service to summarise a document's first chunk and returns the text, logging and
 * rethrowing whatever is thrown while asking or reading the reply.
 */
#include "ai/panel_summary.h"

#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/sanitized_context.h"
#include "core/log.h"
#include "core/user_error.h"
#include "storage/input_policy.h"

namespace kelvra::ai {

bool is_empty_answer(const std::string& answer) {
    // The match is exact and case-sensitive once trimmed, so " null " counts as empty but "Null"
    // does not.
    auto trimmed = storage::trim_text(answer);
    return trimmed.empty() || trimmed == "undefined" || trimmed == "null";
}

std::string generate_summary(AiClient& client, storage::RateLimiter& limiter, const SummaryRequest& request,
                             const std::vector<text::TextChunk>& chunks) {
    // Comes first because chunks.front() below needs at least one chunk.
    if (chunks.empty()) throw Refusal("No text extracted from PDF yet");
    if (!limiter.isAllowed()) throw Refusal(storage::ai_request_wait_message(limiter.getRemainingTime()));
    AskDocumentRequest ask;
    ask.file_hash = request.fileHash;
    ask.mode = "summary";
    ask.chunks = {{chunks.front().content, chunks.front().pageNumber}};
    if (request.sanitizedChunks) ask.chunks = substitute_sanitized(std::move(ask.chunks), chunks, *request.sanitizedChunks);
    ask.model = request.model;
    ask.temperature = kSummaryTemperature;
    ask.max_output_tokens = kPanelMaxOutputTokens;
    try {
        nlohmann::json data = client.ask_document(ask).get();
        std::string answer;
        if (data.is_object())
            if (auto it = data.find("answer"); it != data.end() && it->is_string()) answer = it->get<std::string>();
        // A reply of another shape leaves `answer` empty and ends up here too; throwing inside the
        // try gets it logged like a failed request.
        if (is_empty_answer(answer)) throw UserError("AI returned empty response");
        return answer;
    } catch (const std::exception& e) {
        core::log_tagged("AiPanel", std::string("Summary generation error: ") + e.what());
        throw;
    }
}

}  // namespace kelvra::ai
