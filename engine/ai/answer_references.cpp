/*
 * Splits an answer into main text and a references part, reads the references and locates the
 * "[n]" markers left in the main text. A heading line is looked for first; failing that, a blank
 * line followed by "[1] Page n:" marks the split. Reference lines are then parsed into a map by
 * number, and markers are measured last, on the final main text, so their positions match what is
 * returned.
 */
#include "ai/answer_references.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "core/utf8.h"
#include "storage/input_policy.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {

// Longer lines are not reference lines (a quote is a sentence or two); std::regex matches
// recursively, so a service's very long line is never handed to it whole.
constexpr std::size_t kMaxReferenceLineBytes = 4096;

// A whole line naming the references part: "References:", " sources : ", any case.
const std::regex& heading_line() {
    // Lines are cut at the line feed alone, so the optional \r lets answers with CRLF endings
    // match.
    static const std::regex r(R"(^[ \t]*(references?|citations?|sources?)[ \t]*:[ \t]*\r?$)", std::regex::icase);
    return r;
}
// A blank line, then the first reference.
const std::regex& blank_then_first() {
    static const std::regex r(R"(\n[ \t]*\n(\[1\][ \t]*Page[ \t]+\d+[ \t]*:))", std::regex::icase);
    return r;
}
// The greedy group runs to the last quote on the line, so quotes inside survive: "a "b" c" is read
// as a "b" c.
const std::regex& quoted_reference() {
    static const std::regex r(R"re(^\s*\[(\d+)\]\s*Page\s+(\d+)\s*:\s*"(.*)"\s*$)re", std::regex::icase);
    return r;
}
// The lazy group leaves trailing blanks, and a final \r, to the \s* after it.
const std::regex& any_reference() {
    static const std::regex r(R"(^\s*\[(\d+)\]\s*Page\s+(\d+)\s*:\s*(.*?)\s*$)", std::regex::icase);
    return r;
}
const std::regex& marker() {
    static const std::regex r(R"(\[(\d+)\])");
    return r;
}

// A number that fits an int (answers are outside input: "[99999999999]" is text, not a marker).
std::optional<int> number_of(const std::string& digits) {
    // from_chars reports overflow as an error instead of wrapping, and the end check demands that
    // all the digits were used.
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// A final line feed yields one more, empty line: "a\n" gives "a" and "". Each line therefore
// accounts for its size plus one byte, which parseAnswerReferences relies on for its offsets.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Removes at most one quote from each end, and the two need not match. A lone quote leaves an
// empty string, which the caller rejects.
std::string unquoted(std::string rest) {
    auto is_quote = [](char c) { return c == '"' || c == '\''; };
    if (!rest.empty() && is_quote(rest.front())) rest.erase(0, 1);
    if (!rest.empty() && is_quote(rest.back())) rest.pop_back();
    return rest;
}

std::vector<AnswerReference> read_references(const std::vector<std::string>& lines) {
    std::map<int, AnswerReference> by_number;
    // Quoted lines first: when a number appears twice, the quoted form wins.
    for (const auto* pattern : {&quoted_reference(), &any_reference()}) {
        for (const auto& line : lines) {
            std::smatch m;
            if (line.size() > kMaxReferenceLineBytes || !std::regex_match(line, m, *pattern)) continue;
            auto number = number_of(m[1].str());
            auto page = number_of(m[2].str());
            // Within one pass the earliest line for a number wins. In the second pass quoted lines
            // match again, but their numbers are already taken.
            if (!number || !page || by_number.count(*number)) continue;
            std::string quote = pattern == &quoted_reference() ? m[3].str() : unquoted(m[3].str());
            // An empty quote does not claim its number, so a later line with the same number can
            // still supply it.
            if (quote.empty()) continue;
            by_number[*number] = {*number, *page, std::move(quote)};
        }
    }
    std::vector<AnswerReference> out;
    // The map iterates by key, which gives the references in ascending number order whatever their
    // order in the text.
    for (auto& [n, r] : by_number) out.push_back(std::move(r));
    return out;
}

std::vector<CitationPosition> markers_in(const std::string& text) {
    std::vector<CitationPosition> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), marker()); it != std::sregex_iterator(); ++it) {
        auto n = number_of((*it)[1].str());
        if (!n || *n < 1) continue;
        const auto start = static_cast<std::size_t>(it->position(0));
        // The regex counts bytes but the result counts UTF-16 units: in "é [1]" the marker starts
        // at byte 3 and unit 2. The marker itself is ASCII, so its byte length can be added
        // directly, giving an end of 5.
        const int position = static_cast<int>(core::utf16_length(std::string_view(text).substr(0, start)));
        out.push_back({*n, position, it->str(0), position + static_cast<int>(it->length(0))});
    }
    return out;
}

}  // namespace

ParsedAnswer parseAnswerReferences(std::string_view text) {
    ParsedAnswer out;
    const std::string whole(text);
    bool split = false;
    std::vector<std::string> reference_lines;
    // A heading line after a line feed.
    auto lines = lines_of(text);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line cannot be a heading, which also keeps offset - 1 from wrapping below
        // zero. For "Hi [1]\nSources:" the heading starts at offset 7, the main text is the first
        // 6 bytes, and referencesText begins with the line feed.
        if (i > 0 && lines[i].size() <= kMaxReferenceLineBytes && std::regex_match(lines[i], heading_line())) {
            // `offset` is where this line starts; the line feed before it ends the main text.
            out.mainText = std::string(storage::trim_text(std::string_view(whole).substr(0, offset - 1)));
            out.referencesText = whole.substr(offset - 1);
            reference_lines.assign(lines.begin() + static_cast<long>(i) + 1, lines.end());
            split = true;
            break;
        }
        offset += lines[i].size() + 1;
    }
    if (!split) {
        std::smatch m;
        if (std::regex_search(whole, m, blank_then_first())) {
            out.mainText = std::string(storage::trim_text(std::string_view(whole).substr(0, static_cast<std::size_t>(m.position(0)))));
            // Group 1 starts at "[1]", past the blank line, so the first line of this part is
            // already a reference.
            out.referencesText = whole.substr(static_cast<std::size_t>(m.position(1)));
            reference_lines = lines_of(out.referencesText);
            split = true;
        } else {
            out.mainText = whole;
        }
    }
    if (split) out.references = read_references(reference_lines);
    // Must follow the trimming above: leading blanks removed from the main text would otherwise
    // shift each position.
    out.citationPositions = markers_in(out.mainText);
    // A heading with no readable reference under it still cuts the main text, yet leaves this
    // false.
    out.hasFootnotes = split && !out.references.empty();
    return out;
}

void to_json(json& j, const AnswerReference& r) { j = {{"number", r.number}, {"page", r.page}, {"quote", r.quote}}; }

void to_json(json& j, const CitationPosition& c) {
    j = {{"number", c.number}, {"position", c.position}, {"matchText", c.matchText}, {"endPosition", c.endPosition}};
}

void to_json(json& j, const ParsedAnswer& p) {
    j = {{"mainText", p.mainText},     {"referencesText", p.referencesText},
         {"references", p.references}, {"citationPositions", p.citationPositions},
         {"hasFootnotes", p.hasFootnotes}};
}

}  // namespace kelvra::ai
