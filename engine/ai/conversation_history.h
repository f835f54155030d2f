#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The document panel's conversation turns and the history text that makes a follow-up question
// self-contained. Lengths and token estimates count UTF-16 units, as the view counts its strings.
namespace kelvra::ai {

// One question and its answer, as stored.
struct ConversationTurn {
    std::string id;             // "turn_<ms>_<9 base-36>"
    std::int64_t timestamp = 0; // ms since the epoch, when stored
    std::string question;       // as typed, without the history sent with it
    std::string answer;
    std::string scope = "document";  // "document", "page" or "selection"
    std::vector<int> citations;      // cited pages
    std::optional<int> pageNumber;   // "page" scope
    std::optional<std::string> model;  // answers of the vision path only
    bool operator==(const ConversationTurn&) const = default;
};

// One document's turns, in the order asked.
struct DocumentConversation {
    std::string id;  // the document's fileHash
    std::vector<ConversationTurn> turns;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    bool operator==(const DocumentConversation&) const = default;
};

void to_json(nlohmann::json& j, const ConversationTurn& t);
void from_json(const nlohmann::json& j, ConversationTurn& t);
void to_json(nlohmann::json& j, const DocumentConversation& c);
void from_json(const nlohmann::json& j, DocumentConversation& c);

// The estimate the panel budgets with: ceil(UTF-16 length / 4).
int estimate_tokens(std::string_view text);

// The earlier turns the panel sends with a follow-up, and their budget.
constexpr int kHistoryTurns = 3;
constexpr int kMaxHistoryTokens = 1000;

// Whether `question` leans on the earlier turns (an opening such as "what about", a pronoun
// among its first five words, or at most five words). Never with an empty history.
bool isFollowUpQuestion(std::string_view question, const std::vector<ConversationTurn>& history);
// "Previous conversation:" and the newest turns that fit `maxTokens` (the newest cut to fit
// when it alone does not), oldest first; empty for no turns.
std::string formatConversationHistory(const std::vector<ConversationTurn>& turns, int maxTokens = kMaxHistoryTokens);
// The question as sent: unchanged, or the history followed by "Current question: " and it.
std::string buildQuestionWithContext(const std::vector<ConversationTurn>& history, std::string_view question,
                                     int maxHistoryTokens = kMaxHistoryTokens);

}  // namespace kelvra::ai
