#include "ai/conversation_history.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "text/unicode.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {

constexpr std::string_view kHistoryHeader = "Previous conversation:\n\n";
constexpr std::size_t kPronounWindow = 5;  // words in which a pronoun marks a follow-up
constexpr std::size_t kShortQuestionWords = 5;

// Plain prefix tests: "items …" counts as starting with "it", as it always has.
constexpr std::array<std::string_view, 21> kFollowUpOpenings = {
    "what about", "how about", "can you", "could you", "also", "additionally", "furthermore",
    "moreover", "besides", "in addition", "and what", "but what", "tell me more", "explain more",
    "elaborate", "clarify", "that", "this", "it", "they", "them"};
constexpr std::array<std::string_view, 7> kPronouns = {"that", "this", "it", "they", "them", "those", "these"};

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = core::next_code_point(text, i);
        if (text::is_white_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text.substr(start, i - start));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string turn_text(const ConversationTurn& t) {
    std::string suffix;
    if (t.scope == "page" && t.pageNumber) suffix = " (page " + std::to_string(*t.pageNumber) + ")";
    else if (t.scope != "document") suffix = " (" + t.scope + ")";
    return "User: " + t.question + suffix + "\nAssistant: " + t.answer + "\n";
}

}  // namespace

void to_json(json& j, const ConversationTurn& t) {
    j = {{"id", t.id},       {"timestamp", t.timestamp}, {"question", t.question},
         {"answer", t.answer}, {"scope", t.scope},       {"citations", t.citations}};
    if (t.pageNumber) j["pageNumber"] = *t.pageNumber;
    if (t.model) j["model"] = *t.model;
}

void from_json(const json& j, ConversationTurn& t) {
    t.id = j.value("id", std::string());
    t.timestamp = j.value("timestamp", std::int64_t{0});
    t.question = j.value("question", std::string());
    t.answer = j.value("answer", std::string());
    t.scope = j.value("scope", std::string("document"));
    t.citations.clear();
    if (auto it = j.find("citations"); it != j.end() && it->is_array())
        for (const auto& p : *it)
            if (p.is_number_integer()) t.citations.push_back(p.get<int>());
    t.pageNumber.reset();
    if (auto it = j.find("pageNumber"); it != j.end() && it->is_number_integer()) t.pageNumber = it->get<int>();
    t.model.reset();
    if (auto it = j.find("model"); it != j.end() && it->is_string()) t.model = it->get<std::string>();
}

void to_json(json& j, const DocumentConversation& c) {
    j = {{"id", c.id}, {"turns", c.turns}, {"createdAt", c.createdAt}, {"updatedAt", c.updatedAt}};
}

void from_json(const json& j, DocumentConversation& c) {
    c.id = j.value("id", std::string());
    c.turns.clear();
    if (auto it = j.find("turns"); it != j.end() && it->is_array())
        for (const auto& t : *it)
            if (t.is_object()) c.turns.push_back(t.get<ConversationTurn>());
    c.createdAt = j.value("createdAt", std::int64_t{0});
    c.updatedAt = j.value("updatedAt", std::int64_t{0});
}

int estimate_tokens(std::string_view text) { return static_cast<int>((core::utf16_length(text) + 3) / 4); }

bool isFollowUpQuestion(std::string_view question, const std::vector<ConversationTurn>& history) {
    if (history.empty()) return false;
    const std::string q = text::to_lower(question);
    for (auto opening : kFollowUpOpenings)
        if (q.starts_with(opening)) return true;
    const auto words = words_of(q);
    for (std::size_t i = 0; i < words.size() && i < kPronounWindow; ++i)
        for (auto pronoun : kPronouns)
            if (words[i] == pronoun) return true;
    return words.size() <= kShortQuestionWords;
}

std::string formatConversationHistory(const std::vector<ConversationTurn>& turns, int maxTokens) {
    if (turns.empty()) return "";
    int remaining = maxTokens - estimate_tokens(kHistoryHeader);
    std::vector<std::string> taken;  // newest first
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
        std::string text = turn_text(*it);
        int cost = estimate_tokens(text);
        if (cost <= remaining) {
            remaining -= cost;
            taken.push_back(std::move(text));
            continue;
        }
        if (taken.empty()) {
            // The newest turn alone is over the budget: as much of it as fits.
            std::size_t units = static_cast<std::size_t>(std::max(remaining, 0)) * 4;
            taken.push_back(std::string(core::utf16_prefix(text, units)) + "...");
        }
        break;
    }
    std::string out(kHistoryHeader);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (it != taken.rbegin()) out += "\n";
        out += *it;
    }
    return out;
}

std::string buildQuestionWithContext(const std::vector<ConversationTurn>& history, std::string_view question,
                                     int maxHistoryTokens) {
    if (history.empty() || !isFollowUpQuestion(question, history)) return std::string(question);
    return formatConversationHistory(history, maxHistoryTokens) + "\nCurrent question: " + std::string(question);
}

}  // namespace kelvra::ai
