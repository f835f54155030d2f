/*
 * Shapes the matches of a scan into JSON for review and into the summary of a redaction.
 * review_json is the widest path: it copies the scan's own fields, passes each match through
 * match_json and has review_groups gather the same matches by type and distinct value. Rows of
 * names are linked to longer names by groupNameFragments, and OTHER rows get a label from
 * classifyOtherValue. No state is kept between calls apart from constant tables.
 */
#include "privacy/pii_review.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "text/unicode.h"

namespace kelvra::privacy {

using nlohmann::json;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order is the order of the groups in review_groups.
const std::vector<PiiCategory>& pii_categories() {
    static const std::vector<PiiCategory> kCategories{
        {"EMAIL", "Email", "warning"},          {"PHONE", "Phone", "warning"},
        {"SSN", "SSN/Tax ID", "error"},         {"CREDIT_CARD", "Credit Card", "error"},
        {"ADDRESS", "Address", "warning"},      {"NAME", "Name", "info"},
        {"DOB", "Date of Birth", "warning"},    {"OTHER", "Other", "default"},
    };
    return kCategories;
}

// The digit ranges overlap, so the order of the tests decides: 15 to 19 digits are taken as a card
// and exactly 9 as a routing number, which leaves 8 or 10 to 14 for the account test. "12-3456789"
// loses its hyphen, has nine digits and becomes "Routing Number".
std::optional<std::string> classifyOtherValue(const std::string& value) {
    static const std::regex kCardGroups(R"(^\d{4}[-\s]?\d{4}[-\s]?\d{4}[-\s]?\d{4}$)");
    static const std::regex kCardDigits(R"(^\d{13,19}$)");
    static const std::regex kAccount(R"(^\d{8,17}$)");
    std::string bare;
    // The cast matters because std::isspace is undefined for negative values, which bytes of UTF-8
    // text can have where char is signed.
    for (char c : value)
        if (c != '-' && !std::isspace(static_cast<unsigned char>(c))) bare.push_back(c);
    if (std::regex_match(value, kCardGroups) || (std::regex_match(bare, kCardDigits) && bare.size() >= 15))
        return "Credit Card";
    if (bare.size() == 9 && std::all_of(bare.begin(), bare.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "Routing Number";
    if (std::regex_match(bare, kAccount)) return "Bank Account";
    return std::nullopt;
}

namespace {

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `part` occurs in `whole` bounded by non-word characters or the ends, ignoring case.
bool whole_words_in(const std::string& part, const std::string& whole) {
    const std::string p = text::to_lower(part), w = text::to_lower(whole);
    // An empty string is found at every position, so without this an empty name could count as
    // part of another.
    if (p.empty()) return false;
    // A hit inside a word does not end the search. For "ann" in "joann ann" the hit at 2 follows a
    // letter and is passed over, then the one at 6 is accepted.
    for (std::size_t at = w.find(p); at != std::string::npos; at = w.find(p, at + 1)) {
        const bool starts = at == 0 || !is_word_byte(w[at - 1]);
        const bool ends = at + p.size() == w.size() || !is_word_byte(w[at + p.size()]);
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> groupNameFragments(const std::vector<std::string>& names) {
    std::vector<std::string> sorted = names;
    // Longest first lets a fragment go to the longest name holding it; the stable sort keeps input
    // order among names of equal byte length.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<bool> absorbed(sorted.size(), false);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (absorbed[i]) continue;
        std::vector<std::string> fragments;
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            // Requiring a strictly shorter name keeps equal names from absorbing each other. "John
            // Smith", "Smith" and "John" give one entry, "John Smith" with the fragments "Smith"
            // and "John".
            if (k == i || absorbed[k] || sorted[k].size() >= sorted[i].size()) continue;
            if (whole_words_in(sorted[k], sorted[i])) {
                absorbed[k] = true;
                fragments.push_back(sorted[k]);
            }
        }
        if (!fragments.empty()) out.emplace_back(sorted[i], std::move(fragments));
    }
    return out;
}

json match_json(const PiiMatch& m) {
    json rects = json::array();
    for (const PdfRect& r : m.rects) rects.push_back({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    // The page written is the match's own, where the value was placed, which can differ from the
    // page in the entity.
    return json{{"type", m.entity.type},        {"value", m.entity.value}, {"redactedValue", m.entity.redactedValue},
                {"page", m.page},               {"confidence", m.entity.confidence},
                {"located", m.located},         {"rects", std::move(rects)}};
}

namespace {

// One row per distinct value of `type`, in order of first appearance.
json group_values(const std::vector<PiiMatch>& matches, const std::string& type) {
    std::vector<std::string> order;
    for (const PiiMatch& m : matches)
        if (m.entity.type == type && std::find(order.begin(), order.end(), m.entity.value) == order.end())
            order.push_back(m.entity.value);
    std::vector<std::pair<std::string, std::vector<std::string>>> fragments;
    if (type == "NAME") fragments = groupNameFragments(order);
    json rows = json::array();
    for (const std::string& value : order) {
        json pages = json::array();
        bool located = false;
        double confidence = 0;
        bool first = true;
        for (const PiiMatch& m : matches) {
            if (m.entity.type != type || m.entity.value != value) continue;
            // The row shows the confidence of the value's first match, not the highest one.
            if (first) confidence = m.entity.confidence;
            first = false;
            if (m.located) {
                located = true;
                pages.push_back(m.page);
            }
        }
        // A page appears once per located match, so two hits on page 3 and one on page 1 give [1,
        // 3, 3].
        std::vector<int> sorted = pages.get<std::vector<int>>();
        std::sort(sorted.begin(), sorted.end());
        json row{{"value", value}, {"located", located}, {"pages", sorted}, {"confidence", confidence}};
        if (type == "OTHER")
            if (auto label = classifyOtherValue(value)) row["subLabel"] = *label;
        // A fragment keeps its own row and is only linked: "Smith" gets fragmentOf "John Smith",
        // whose row lists it under fragments.
        for (const auto& [full, parts] : fragments) {
            if (full == value) row["fragments"] = parts;
            if (std::find(parts.begin(), parts.end(), value) != parts.end()) row["fragmentOf"] = full;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

json review_groups(const std::vector<PiiMatch>& matches) {
    json groups = json::array();
    std::vector<std::string> known;
    for (const PiiCategory& c : pii_categories()) {
        known.push_back(c.type);
        json values = group_values(matches, c.type);
        if (!values.empty()) groups.push_back({{"type", c.type}, {"label", c.label}, {"color", c.color}, {"values", values}});
    }
    for (const PiiMatch& m : matches) {
        if (std::find(known.begin(), known.end(), m.entity.type) != known.end()) continue;
        // Remembering the type here gives an unknown type a single group, however many matches
        // carry it.
        known.push_back(m.entity.type);
        groups.push_back({{"type", m.entity.type}, {"label", m.entity.type}, {"color", "default"},
                          {"values", group_values(matches, m.entity.type)}});
    }
    return groups;
}

std::vector<std::string> located_values(const std::vector<PiiMatch>& matches) {
    std::vector<std::string> located;
    for (const PiiMatch& m : matches)
        if (m.located && std::find(located.begin(), located.end(), m.entity.value) == located.end())
            located.push_back(m.entity.value);
    return located;
}

json review_json(const PiiScan& scan) {
    json matches = json::array();
    for (const PiiMatch& m : scan.matches) matches.push_back(match_json(m));
    // entityCount counts the detector's entities while locatedCount counts distinct values, so one
    // entity found three times adds three matches but only one to each count.
    return json{{"hasPii", scan.result.hasPii},
                {"riskLevel", scan.result.riskLevel},
                {"entityCount", scan.result.entities.size()},
                {"locatedCount", located_values(scan.matches).size()},
                {"selected", scan.selected},
                {"expanded", scan.expanded},
                {"matches", std::move(matches)},
                {"groups", review_groups(scan.matches)}};
}

json redaction_summary(const std::vector<PiiMatch>& matches, const std::vector<std::string>& selected) {
    json summary = json::array();
    // Starting from the located values makes the output follow match order, not the order of
    // `selected`, and leaves out selected values without a located match.
    for (const std::string& value : located_values(matches)) {
        if (std::find(selected.begin(), selected.end(), value) == selected.end()) continue;
        std::string type;
        std::vector<int> pages;
        for (const PiiMatch& m : matches) {
            // Matches are compared by value alone, so a value found under two types gives one
            // entry with the pages of both.
            if (m.entity.value != value || !m.located) continue;
            if (type.empty()) type = m.entity.type;
            pages.push_back(m.page);
        }
        std::sort(pages.begin(), pages.end());
        summary.push_back({{"type", type}, {"value", value}, {"pages", pages}});
    }
    return summary;
}

}  // namespace kelvra::privacy
