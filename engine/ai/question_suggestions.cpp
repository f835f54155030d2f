/*
 * Produces a short list of questions to suggest for a document and keeps it in the key-value
 * store. load looks for an unexpired entry first; without one it has the text cut to an excerpt,
 * wrapped in a prompt for the document type and sent to the model. The answer is then filtered
 * line by line, and a request that throws is replaced by fixed questions for the type. Whatever
 * comes out is written back under a key made from the file hash. Problems while reading or writing
 * an entry are logged and do not stop the suggestions from being returned.
 */
#include "ai/question_suggestions.h"

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "ai/ai_client.h"
#include "core/log.h"
#include "core/utf8.h"
#include "storage/input_policy.h"
#include "storage/kv_store.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {

constexpr const char* kTag = "QuestionGen";
// A sentence end past this share of the excerpt is a good place to cut.
constexpr double kSentenceCutShare = 0.7;
// Kept questions are longer than 15 and shorter than 250 units.
constexpr std::size_t kMinQuestionLength = 16;
// Both bounds are inclusive and are checked in UTF-16 units, after a missing question mark has
// been added.
constexpr std::size_t kMaxQuestionLength = 249;
// Longer lines are never questions; std::regex is not handed them.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr int kSuggestionMaxOutputTokens = 16000;
constexpr double kSuggestionTemperature = 0.7;

// An entry with fewer than four focus lines would still compile but leave null pointers, which
// suggestion_prompt would then append to a string.
struct TypeInstruction {
    const char* paragraph;
    std::array<const char*, 4> focus;
};

// The "generic" entry must stay: suggestion_prompt fetches it with at(), which throws if it is
// gone. std::less<> lets find take a string_view without building a std::string.
const std::map<std::string, TypeInstruction, std::less<>>& instructions() {
    static const std::map<std::string, TypeInstruction, std::less<>> table = {
        {"research",
         {"You are helping a researcher understand an academic paper. Generate 3 insightful questions that would help them grasp the key concepts, methodology, and findings. Focus on:",
          {"- Main research question or hypothesis", "- Methodology and approach", "- Key findings and conclusions",
           "- Practical implications"}}},
        {"legal",
         {"You are helping someone understand a legal document. Generate 3 practical questions that would help them understand their rights, obligations, and key terms. Focus on:",
          {"- Key obligations and requirements", "- Important deadlines or dates", "- Rights and protections",
           "- Potential consequences"}}},
        {"technical",
         {"You are helping someone understand a technical document or manual. Generate 3 practical questions that would help them use, install, or troubleshoot the subject. Focus on:",
          {"- Installation or setup procedures", "- Core functionality", "- Common problems and solutions",
           "- Requirements or prerequisites"}}},
        {"comic",
         {"You are helping someone understand a comic, graphic novel, or illustrated document. Generate 3 engaging questions that explore the story, characters, and visual elements. Focus on:",
          {"- Plot and storyline", "- Characters and their development", "- Visual style and themes",
           "- Context and background"}}},
        {"textbook",
         {"You are helping a student understand educational material. Generate 3 study-focused questions that would help them learn and retain the key concepts. Focus on:",
          {"- Core concepts and definitions", "- Important examples or applications", "- Relationships between ideas",
           "- Practical applications"}}},
        {"mixed",
         {"You are helping someone understand a document with diverse content. Generate 3 versatile questions that would help them grasp the most important information. Focus on:",
          {"- Main purpose or goal", "- Key information or takeaways", "- Practical implications", "- Important details"}}},
        {"generic",
         {"You are helping someone understand a document. Generate 3 useful questions that would help them grasp the key information and context. Focus on:",
          {"- Main topic or subject", "- Key points or arguments", "- Practical implications", "- Important context"}}},
    };
    return table;
}

// These rules and parseGeneratedQuestions depend on each other. The parser splits the answer at
// newlines and looks for a question mark or an opening question word, so a change to the format
// asked for here needs a matching change there.
constexpr const char* kPromptRules =
    "CRITICAL INSTRUCTIONS:\n"
    "1. Generate exactly 3 questions\n"
    "2. Output ONLY the questions - nothing else\n"
    "3. NO thinking, NO preamble, NO \"Okay\", NO \"Let me\", NO commentary\n"
    "4. Each question must start with: What, Who, Where, When, Why, How, Which, Is, Are, Can, Could, Should, Do, Does\n"
    "5. One question per line\n"
    "6. Each question must end with ?\n"
    "\n"
    "WRONG OUTPUT (do not do this):\n"
    "Okay, the user wants questions. Let me think about this document...\n"
    "1. What is this about?\n"
    "\n"
    "CORRECT OUTPUT (do exactly this):\n"
    "What is the main purpose of this document?\n"
    "What are the key findings presented?\n"
    "How can this information be applied in practice?";

// "generic" is the entry for unknown types here as well, and each list needs its three texts
// because fallbackQuestions builds a string from every slot.
const std::map<std::string, std::array<const char*, 3>, std::less<>>& fallbacks() {
    static const std::map<std::string, std::array<const char*, 3>, std::less<>> table = {
        {"research", {"What are the main findings of this research?", "What methodology was used in this study?", "What are the key conclusions?"}},
        {"legal", {"What are the main obligations in this document?", "What are the important deadlines?", "What are my rights under this agreement?"}},
        {"technical", {"How do I install or set this up?", "What are the system requirements?", "How do I troubleshoot common issues?"}},
        {"comic", {"Who are the main characters?", "What is the central storyline?", "What themes are being explored?"}},
        {"textbook", {"What are the main concepts in this chapter?", "How do these concepts apply in practice?", "What are the key examples?"}},
        {"mixed", {"What is this document about?", "What are the key points?", "What should I remember from this?"}},
        {"generic", {"What is this document about?", "What are the main points?", "What information is most important?"}},
    };
    return table;
}

// ASCII case-insensitive search (the think tags are ASCII).
std::size_t find_ascii_ci(std::string_view text, std::string_view needle, std::size_t from) {
    // Only the text is lowered, so the needle must be passed in lower case.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Written as a sum because text.size() - needle.size() would wrap around when the text is
    // shorter than the needle.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Copies the text between closed think blocks: "A<think>b</think>C" becomes "AC". An opening tag
// that is never closed ends the loop, and the text from there on is kept, tag included.
std::string without_thinking(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto open = find_ascii_ci(text, "<think>", at);
        // The search starts at the opening tag, so a stray closing tag before it is not paired
        // with it. With no opening tag, `close` takes npos too and the loop ends.
        auto close = open == std::string_view::npos ? open : find_ascii_ci(text, "</think>", open);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        at = close + std::string_view("</think>").size();
    }
    out.append(text.substr(at));
    return out;
}

// The first pattern applies only at the start of the line, while the second matches anywhere in
// it. A new phrase in the second therefore drops real questions that contain it as well.
bool is_preamble(const std::string& line) {
    static const std::regex opening(
        R"(^(okay|alright|let me|i'll|i will|i need|i should|i can|first,?\s*(i|let)|here are|based on|the user|the document|the text|to help|to understand|to answer|now|sure|certainly|of course))",
        std::regex::icase);
    static const std::regex talk(R"(understanding|main points|provided.*document)", std::regex::icase);
    return std::regex_search(line, opening) || std::regex_search(line, talk);
}

std::string cleaned(std::string line) {
    // Steps run in this order because a number can stand before a bullet or emphasis. "1. **What
    // is X?**" loses "1. ", then one asterisk as a bullet, then the remaining asterisks, leaving
    // "What is X?".
    static const std::regex number(R"(^\d+[.)]\s*)");
    // The three hex bytes are the UTF-8 form of the round bullet, spelled out because std::regex
    // matches single chars.
    static const std::regex bullet(R"(^[-*]\s*|^\xE2\x80\xA2\s*)");
    line = std::regex_replace(line, number, "", std::regex_constants::format_first_only);
    line = std::regex_replace(line, bullet, "", std::regex_constants::format_first_only);
    std::erase(line, '*');  // every "**" and "*"
    return line;
}

bool reads_as_question(const std::string& line) {
    static const std::regex start(R"(^(what|who|where|when|why|how|which|is|are|can|could|would|should|do|does|did))",
                                  std::regex::icase);
    // Either sign is enough, so "What is the scope" passes without its question mark and gets one
    // in parseGeneratedQuestions.
    return line.find('?') != std::string::npos || std::regex_search(line, start);
}

}  // namespace

// The names written here must match those from_json reads, since cached entries go through both.
void to_json(json& j, const SuggestedQuestion& s) {
    j = {{"id", s.id}, {"question", s.question}, {"scope", s.scope}, {"generatedAt", s.generatedAt}};
}

void from_json(const json& j, SuggestedQuestion& s) {
    // A missing id or question throws, which makes load discard the cached list and generate a new
    // one; scope and generatedAt have defaults instead.
    s.id = j.at("id").get<std::string>();
    s.question = j.at("question").get<std::string>();
    s.scope = j.value("scope", std::string("document"));
    s.generatedAt = j.value("generatedAt", std::int64_t{0});
}

std::string suggestion_excerpt(std::string_view text) {
    if (core::utf16_length(text) <= kSuggestionSourceLength) return std::string(text);
    std::string_view cut = core::utf16_prefix(text, kSuggestionSourceLength);
    auto last = cut.find_last_of(".!?");
    // With 4,000 units the text before the mark must be longer than 2,800. A last mark at 3,500
    // gives an excerpt ending there; one at 2,000 would lose too much, so the full cut is kept
    // with "..." added. Searching bytes works because these ASCII marks never occur inside a
    // multi-byte UTF-8 character.
    if (last != std::string_view::npos &&
        core::utf16_length(cut.substr(0, last)) > static_cast<std::size_t>(kSuggestionSourceLength * kSentenceCutShare))
        return std::string(storage::trim_text(cut.substr(0, last + 1)));
    return std::string(storage::trim_text(cut)) + "...";
}

std::string suggestion_prompt(std::string_view excerpt, std::string_view documentType) {
    auto it = instructions().find(documentType);
    const auto& t = it != instructions().end() ? it->second : instructions().at("generic");
    std::string out = t.paragraph;
    for (const char* line : t.focus) out += std::string("\n") + line;
    out += "\n\nDocument excerpt:\n";
    out += excerpt;
    out += "\n\n";
    out += kPromptRules;
    return out;
}

std::vector<std::string> parseGeneratedQuestions(std::string_view answer) {
    std::vector<std::string> out;
    const std::string text(storage::trim_text(without_thinking(answer)));
    std::size_t start = 0;
    // `<=` lets the last line through, and `start` then moves past the size and ends the loop. An
    // empty text makes one pass with an empty line, which is skipped.
    while (start <= text.size() && out.size() < kSuggestionCount) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line(storage::trim_text(std::string_view(text).substr(start, end - start)));
        start = end + 1;
        // The size test stands before is_preamble so that an overlong line never reaches a regex.
        if (line.empty() || line.size() > kMaxLineBytes || is_preamble(line)) continue;
        line = cleaned(std::move(line));
        if (!reads_as_question(line)) continue;
        if (!line.ends_with('?')) line += '?';
        // Measured on the finished line: "What is this?" has 13 units and is dropped, "What is a
        // quark?" has 16 and is kept.
        const auto length = core::utf16_length(line);
        if (length >= kMinQuestionLength && length <= kMaxQuestionLength) out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> fallbackQuestions(std::string_view documentType) {
    auto it = fallbacks().find(documentType);
    const auto& list = it != fallbacks().end() ? it->second : fallbacks().at("generic");
    return {list.begin(), list.end()};
}

// Raising the version makes entries under older keys go unread. The document type is not part of
// the key, so load returns a cached list whatever type it is called with.
std::string suggestion_cache_key(const std::string& fileHash) {
    return "question-suggestions-v" + std::to_string(kSuggestionCacheVersion) + "-" + fileHash;
}

// The client and the store are held by reference and must outlive this object.
QuestionSuggestions::QuestionSuggestions(AiClient& client, storage::KvStore& kv, storage::Clock clock)
    : client_(client), kv_(kv), clock_(std::move(clock)) {}

std::vector<SuggestedQuestion> QuestionSuggestions::generateQuestionSuggestions(const std::string& fileHash,
                                                                                std::string_view sourceText,
                                                                                const std::string& documentType) {
    // Read once, so the questions of one batch share a timestamp and their ids differ by index:
    // for hash "abc" at 5000 they are "abc-q0-5000", "abc-q1-5000" and so on.
    const std::int64_t now = clock_();
    std::vector<std::string> questions;
    std::string prefix = fileHash;
    try {
        const std::string excerpt = suggestion_excerpt(sourceText);
        // The excerpt goes out twice, inside the prompt and as the request's only chunk, given as
        // page 1.
        AskDocumentRequest request{fileHash, "qa", suggestion_prompt(excerpt, documentType), {{excerpt, 1}},
                                   kSuggestionModel, kSuggestionTemperature, kSuggestionMaxOutputTokens};
        json data = client_.ask_document(request).get();
        auto answer = data.is_object() ? data.find("answer") : data.end();
        // Throwing here sends a malformed reply down the same fallback path as a failed request.
        if (!data.is_object() || answer == data.end() || !answer->is_string()) throw std::runtime_error("no answer in response");
        // An answer in which no line passes the filters gives an empty list without an exception,
        // so the fallbacks are not used for it.
        questions = parseGeneratedQuestions(answer->get<std::string>());
    } catch (const std::exception& e) {
        core::log_warn(kTag, std::string("Error generating questions: ") + e.what());
        questions = fallbackQuestions(documentType);
        // Marks the ids as fixed questions, not ones generated for this file.
        prefix = "fallback";
    }
    std::vector<SuggestedQuestion> out;
    for (std::size_t i = 0; i < questions.size(); ++i)
        out.push_back({prefix + "-q" + std::to_string(i) + "-" + std::to_string(now), questions[i], "document", now});
    return out;
}

std::vector<SuggestedQuestion> QuestionSuggestions::load(const std::string& fileHash, std::string_view sourceText,
                                                         const std::string& documentType, bool refresh) {
    const std::string key = suggestion_cache_key(fileHash);
    // Taken before the request, so the entry's lifetime runs from the call to load and not from
    // the arrival of the answer.
    const std::int64_t now = clock_();
    if (refresh) {
        // Removed before generating, so that if storing the new list fails, the old one is not
        // served again.
        kv_.remove(key);
    } else {
        try {
            if (auto cached = kv_.get(key)) {
                json entry = json::parse(*cached);
                // An entry is already stale at the exact millisecond of expiresAt. Broken JSON or
                // a missing field throws to the catch below, and the set further down then
                // overwrites the entry.
                if (now < entry.at("expiresAt").get<std::int64_t>())
                    return entry.at("suggestions").get<std::vector<SuggestedQuestion>>();
                kv_.remove(key);
            }
        } catch (const std::exception& e) {
            core::log_warn(kTag, std::string("Error reading cache: ") + e.what());
        }
    }
    auto suggestions = generateQuestionSuggestions(fileHash, sourceText, documentType);
    try {
        kv_.set(key, json{{"fileHash", fileHash},
                          {"documentType", documentType},
                          {"suggestions", suggestions},
                          {"generatedAt", now},
                          {"expiresAt", now + kSuggestionLifetimeMs}}
                         .dump());
    } catch (const std::exception& e) {
        // The list is still returned; with nothing stored, the next load generates again.
        core::log_warn(kTag, std::string("Error caching suggestions: ") + e.what());
    }
    return suggestions;
}

}  // namespace kelvra::ai
