#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

// The numbered references an answer may carry: "[1]" markers in its text and, after a
// "References:" line (or a blank line and "[1] Page 3:"), one line per reference. Positions count
// UTF-16 units of `mainText`, as the view's strings do.
namespace kelvra::ai {

struct AnswerReference {
    int number = 0;
    int page = 0;
    std::string quote;
    bool operator==(const AnswerReference&) const = default;
};

struct CitationPosition {
    int number = 0;
    int position = 0;     // where "[n]" starts
    std::string matchText;  // "[n]"
    int endPosition = 0;  // just after it
    bool operator==(const CitationPosition&) const = default;
};

struct ParsedAnswer {
    std::string mainText;
    std::string referencesText;
    std::vector<AnswerReference> references;  // by number
    std::vector<CitationPosition> citationPositions;
    bool hasFootnotes = false;  // a references part was found and at least one reference read
};

ParsedAnswer parseAnswerReferences(std::string_view text);

void to_json(nlohmann::json& j, const AnswerReference& r);
void to_json(nlohmann::json& j, const CitationPosition& c);
void to_json(nlohmann::json& j, const ParsedAnswer& p);

}  // namespace kelvra::ai
