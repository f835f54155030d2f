/*
 * Replaces selected values in text chunks with placeholders and builds the JSON that describes the
 * result. sanitize_chunks() splits the detected entities by selection and runs replace_value()
 * over each chunk. The JSON builders then present the data at different stages:
 * sanitization_review_json() the raw scan before the user chooses, pii_summary_json() and
 * sanitized_preview_json() a finished document. The preview finds placeholders by their bracketed
 * form in the text, not by positions kept from the replacement. The functions hold no state beyond
 * a constant style table.
 */
#include "privacy/sanitized_text.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "privacy/pii_review.h"

namespace kelvra::privacy {

using nlohmann::json;

namespace {

struct PreviewStyle {
    const char* type;
    const char* color;
    const char* label;
};

// The order matters twice: the legend and the category list follow it, and style_of() falls back
// to the last entry, so OTHER must stay at the end.
const std::vector<PreviewStyle>& preview_styles() {
    static const std::vector<PreviewStyle> kStyles{
        {"EMAIL", "#1976d2", "Email"},         {"PHONE", "#388e3c", "Phone"},
        {"SSN", "#d32f2f", "SSN"},             {"CREDIT_CARD", "#f57c00", "Credit Card"},
        {"ADDRESS", "#7b1fa2", "Address"},     {"NAME", "#0288d1", "Name"},
        {"DOB", "#c2185b", "Date of Birth"},   {"OTHER", "#616161", "Other"},
    };
    return kStyles;
}

const PreviewStyle& style_of(std::string_view type) {
    const auto& styles = preview_styles();
    auto it = std::find_if(styles.begin(), styles.end(), [&](const PreviewStyle& s) { return type == s.type; });
    return it != styles.end() ? *it : styles.back();
}

// Digits, lower case and spaces do not count, so a citation such as "[1]" or "[see note]" stays
// plain text in the preview.
bool is_label_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// `text` cut into plain runs and bracketed labels ("[EMAIL]").
json preview_segments(const std::string& text) {
    json out = json::array();
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) out.push_back({{"text", plain}});
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '[') {
            std::size_t end = i + 1;
            while (end < text.size() && is_label_char(text[end])) ++end;
            // In "Hi [EMAIL]!" the bracket is at 3 and `end` stops at 9, which gives the segments
            // "Hi ", "[EMAIL]" and "!". For "[]" or an unclosed "[ABC" the test fails, the bracket
            // is copied as plain text and scanning goes on with the next character, so "[[EMAIL]"
            // still yields a badge after a plain "[".
            if (end < text.size() && text[end] == ']' && end > i + 1) {
                // The plain text gathered so far has to go out before the badge to keep the
                // segments in reading order.
                flush();
                const std::string type = text.substr(i + 1, end - i - 1);
                const PreviewStyle& style = style_of(type);
                // `label` keeps the word found in the text while `type` is that of the style, so a
                // word outside the table shows its own name with type OTHER.
                out.push_back({{"text", text.substr(i, end - i + 1)}, {"label", type}, {"type", style.type}, {"color", style.color}});
                i = end + 1;
                continue;
            }
        }
        plain.push_back(text[i++]);
    }
    flush();
    return out;
}

json entity_json(const PiiEntity& e) {
    return {{"type", e.type}, {"value", e.value}, {"redactedValue", e.redactedValue}, {"page", e.page}, {"confidence", e.confidence}};
}

}  // namespace

json entities_json(const std::vector<PiiEntity>& entities) {
    json out = json::array();
    for (const auto& e : entities) out.push_back(entity_json(e));
    return out;
}

json to_json(const SanitizedDocument& doc) {
    json chunks = json::array();
    for (const auto& c : doc.sanitizedChunks) chunks.push_back({{"text", c.text}, {"page", c.page}});
    json out = {{"id", doc.id},
                {"fileHash", doc.fileHash},
                {"sanitizedAt", doc.sanitizedAt},
                {"riskLevel", doc.riskLevel},
                {"entities", entities_json(doc.entities)},
                {"sanitizedChunks", std::move(chunks)},
                {"excludedEntities", doc.excludedEntities}};
    if (doc.pdfRedacted) out["pdfRedacted"] = true;
    return out;
}

std::string replace_value(std::string_view text, std::string_view value, std::string_view placeholder) {
    // An empty value would match at every position without moving `from` forward, and the loop
    // below would never end.
    if (value.empty()) return std::string(text);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, from)) {
        out.append(text, from, at - from);
        out.append(placeholder);
        // Continues behind the match, so overlapping occurrences are not replaced: "aa" by "X" in
        // "aaa" gives "Xa".
        from = at + value.size();
    }
    out.append(text, from);
    return out;
}

Sanitization sanitize_chunks(const std::vector<text::TextChunk>& chunks, const std::vector<PiiEntity>& entities,
                             const std::vector<std::string>& selected) {
    auto is_selected = [&](const std::string& v) { return std::find(selected.begin(), selected.end(), v) != selected.end(); };
    Sanitization out;
    // Selection goes by value, so entities that share a value are kept or excluded together. Kept
    // ones are not deduplicated: a value reported on two pages stays as two entities.
    for (const auto& e : entities) {
        if (is_selected(e.value)) out.entities.push_back(e);
        else if (std::find(out.excluded.begin(), out.excluded.end(), e.value) == out.excluded.end())
            out.excluded.push_back(e.value);
    }
    for (const auto& c : chunks) {
        std::string text = c.content;
        // Each pass works on the output of the one before. The entity's page is not consulted, so
        // a value reported on page 2 is also replaced in a chunk of page 5.
        for (const auto& e : out.entities)
            text = replace_value(text, e.value, e.redactedValue.empty() ? "[" + e.type + "]" : e.redactedValue);
        out.chunks.push_back({std::move(text), c.pageNumber});
    }
    return out;
}

std::vector<ai::ContextChunk> sanitization_scan_chunks(const std::vector<text::TextChunk>& chunks) {
    std::vector<ai::ContextChunk> out;
    for (const auto& c : chunks) out.push_back({c.content, c.pageNumber});
    return out;
}

json sanitization_review_json(const PiiScanResult& scan) {
    json selected = json::array(), expanded = json::array(), groups = json::array();
    auto add_once = [](json& list, const std::string& v) {
        if (std::find(list.begin(), list.end(), json(v)) == list.end()) list.push_back(v);
    };
    for (const auto& e : scan.entities) {
        add_once(selected, e.value);
        add_once(expanded, e.type);
    }
    // A category without entities adds no group. Rows keep the scan's order and repeated values.
    auto group = [&](const std::string& type, const std::string& label, const std::string& color) {
        json rows = json::array();
        for (const auto& e : scan.entities)
            if (e.type == type) rows.push_back(entity_json(e));
        if (!rows.empty()) groups.push_back({{"type", type}, {"label", label}, {"color", color}, {"entities", std::move(rows)}});
    };
    for (const auto& c : pii_categories()) group(c.type, c.label, c.color);
    // Second pass for types that no category covers, so their entities still appear. `unknown`
    // remembers the types already done: two entities of one such type give one group with two
    // rows, labelled with the type itself.
    json unknown = json::array();
    for (const auto& e : scan.entities) {
        const auto& cats = pii_categories();
        if (std::none_of(cats.begin(), cats.end(), [&](const PiiCategory& c) { return e.type == c.type; }) &&
            std::find(unknown.begin(), unknown.end(), json(e.type)) == unknown.end()) {
            unknown.push_back(e.type);
            group(e.type, e.type, "default");
        }
    }
    return {{"hasPii", !scan.entities.empty()},
            {"riskLevel", scan.riskLevel},
            {"entities", entities_json(scan.entities)},
            {"selected", std::move(selected)},
            {"expanded", std::move(expanded)},
            {"groups", std::move(groups)}};
}

json pii_summary_json(const SanitizedDocument* doc) {
    // nullptr becomes JSON null, so the caller can tell "no record" from a record with no
    // entities.
    if (!doc) return nullptr;
    json counts = json::object();
    for (const auto& c : pii_categories()) counts[c.type] = 0;
    // A type outside the categories gets a key of its own, starting from 0, so the counts always
    // add up to totalEntities.
    for (const auto& e : doc->entities) counts[e.type] = counts.value(e.type, 0) + 1;
    return {{"hasPii", !doc->entities.empty()},
            {"riskLevel", doc->riskLevel},
            {"entityCounts", std::move(counts)},
            {"totalEntities", doc->entities.size()}};
}

json sanitized_preview_json(const SanitizedDocument& doc) {
    // The map sorts the pages by number, while the chunks within a page keep their document order.
    std::map<int, json> pages;
    for (const auto& c : doc.sanitizedChunks) {
        json& page = pages[c.page];
        // operator[] has just created a null value if this is the page's first chunk; it must
        // become an object with a chunk list before the push below.
        if (page.is_null()) page = {{"page", c.page}, {"chunks", json::array()}};
        page["chunks"].push_back(preview_segments(c.text));
    }
    json page_list = json::array(), categories = json::array(), legend = json::array();
    for (auto& [_, page] : pages) page_list.push_back(std::move(page));
    for (const auto& s : preview_styles()) {
        legend.push_back({{"type", s.type}, {"label", s.label}, {"color", s.color}});
        // Counts come from the entity list, not from badges found in the text, so a value replaced
        // five times counts once per entity. Types outside the style table are not counted here.
        const auto count = std::count_if(doc.entities.begin(), doc.entities.end(), [&](const PiiEntity& e) { return e.type == s.type; });
        if (count) categories.push_back({{"type", s.type}, {"label", s.label}, {"color", s.color}, {"count", count}});
    }
    return {{"pages", std::move(page_list)}, {"categories", std::move(categories)}, {"legend", std::move(legend)}};
}

}  // namespace kelvra::privacy
