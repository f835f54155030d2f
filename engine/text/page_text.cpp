/*
 * Converts page texts and text chunks to JSON objects and back; reading gives a missing key its
 * empty or zero default, while a number or text field holding an incompatible type makes the call
 * throw.
 */
#include "text/page_text.h"

#include <nlohmann/json.hpp>

namespace kelvra::text {

namespace {
// Missing, null and non-string values all count as unset, so `source` is the one field whose wrong
// type does not stop a record from loading.
std::optional<std::string> optional_text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

void to_json(nlohmann::json& j, const PageText& p) {
    j = {{"pageNumber", p.pageNumber}, {"content", p.content}, {"tokenCount", p.tokenCount}};
    if (p.source) j["source"] = *p.source;
}

void from_json(const nlohmann::json& j, PageText& p) {
    p.pageNumber = j.value("pageNumber", 0);
    p.content = j.value("content", std::string());
    p.tokenCount = j.value("tokenCount", 0);
    p.source = optional_text(j, "source");
}

void to_json(nlohmann::json& j, const TextChunk& c) {
    j = {{"content", c.content}, {"pageNumber", c.pageNumber}, {"chunkIndex", c.chunkIndex}, {"tokenCount", c.tokenCount}};
    if (c.source) j["source"] = *c.source;
}

void from_json(const nlohmann::json& j, TextChunk& c) {
    c.content = j.value("content", std::string());
    c.pageNumber = j.value("pageNumber", 0);
    c.chunkIndex = j.value("chunkIndex", 0);
    c.tokenCount = j.value("tokenCount", 0);
    c.source = optional_text(j, "source");
}

}  // namespace kelvra::text
