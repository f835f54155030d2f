#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::text {

// The extracted text of one page.
struct PageText {
    int pageNumber = 0;  // 1-based
    std::string content;  // the page's text, or the failed-page text
    int tokenCount = 0;   // estimateTokenCount(content); 0 for a failed page
    std::optional<std::string> source;  // "ocr", "mixed" or "form" (see compose_page_text)
    bool operator==(const PageText&) const = default;
};

// A piece of one page's text small enough for one AI request; chunks never span pages.
struct TextChunk {
    std::string content;
    int pageNumber = 0;
    int chunkIndex = 0;  // 0-based position within its page
    int tokenCount = 0;
    std::optional<std::string> source;  // copied from the page text
    bool operator==(const TextChunk&) const = default;
};

// JSON with the record's field names; `source` only when set.
void to_json(nlohmann::json& j, const PageText& p);
void from_json(const nlohmann::json& j, PageText& p);
void to_json(nlohmann::json& j, const TextChunk& c);
void from_json(const nlohmann::json& j, TextChunk& c);

}  // namespace kelvra::text
