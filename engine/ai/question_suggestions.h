#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "storage/clock.h"

namespace kelvra::storage {
class KvStore;
}

// The three questions the panel suggests for a newly opened document: a prompt from page 1's
// text and the document type, the answer cleaned of preambles into questions, fallbacks when
// generating fails, and a seven-day cache in local key-value storage.
namespace kelvra::ai {

class AiClient;

struct SuggestedQuestion {
    std::string id;  // "<fileHash>-q<index>-<ms>", or "fallback-q<index>-<ms>"
    std::string question;
    std::string scope = "document";
    std::int64_t generatedAt = 0;
    bool operator==(const SuggestedQuestion&) const = default;
};
void to_json(nlohmann::json& j, const SuggestedQuestion& s);
void from_json(const nlohmann::json& j, SuggestedQuestion& s);

constexpr std::size_t kSuggestionSourceLength = 4000;  // UTF-16 units of page-1 text used
constexpr std::size_t kSuggestionCount = 3;
constexpr int kSuggestionCacheVersion = 2;
constexpr std::int64_t kSuggestionLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
constexpr const char* kSuggestionModel = "qwen3-4b";

// At most 4,000 units; a longer text is cut after its last sentence end past 70% of that, else
// cut and followed by "...".
std::string suggestion_excerpt(std::string_view text);
// The type's instruction ("generic" for an unknown type), the excerpt and the fixed rules.
std::string suggestion_prompt(std::string_view excerpt, std::string_view documentType);
// The questions in a model's answer, thinking, preambles, numbering and emphasis removed; at
// most three.
std::vector<std::string> parseGeneratedQuestions(std::string_view answer);
std::vector<std::string> fallbackQuestions(std::string_view documentType);

// "question-suggestions-v2-<fileHash>"
std::string suggestion_cache_key(const std::string& fileHash);

class QuestionSuggestions {
public:
    QuestionSuggestions(AiClient& client, storage::KvStore& kv, storage::Clock clock = storage::system_now_ms);

    // The cached suggestions unless expired or `refresh`; else generated (or the fallbacks when
    // that fails) and cached, an empty list too. `sourceText` is page 1's text.
    std::vector<SuggestedQuestion> load(const std::string& fileHash, std::string_view sourceText,
                                        const std::string& documentType, bool refresh);
    std::vector<SuggestedQuestion> generateQuestionSuggestions(const std::string& fileHash, std::string_view sourceText,
                                                               const std::string& documentType);

private:
    AiClient& client_;
    storage::KvStore& kv_;
    storage::Clock clock_;
};

}  // namespace kelvra::ai
