#pragma once
#include <string>
#include <vector>

#include "core/bytes.h"
#include "editing/redaction.h"
#include "privacy/pii_scan.h"

// Redaction of text values (found values the user selected, or literal values given by hand),
// always followed by the leak check: a result in which a redacted value can still be found is
// never handed out.
namespace kelvra::privacy {

struct TextRedaction {
    core::Bytes pdf;
    std::vector<std::string> notLocated;  // selected values placed on no page (and found nowhere in the result)
    int boxes = 0;
};

// Redacts every located match whose value is in `selected` (by value: every occurrence), then
// checks the result for every selected value. UserError when nothing located is selected ("No
// located PII entities selected for redaction") or when a value survives (leak_message).
TextRedaction redact_matches(const core::Bytes& pdf, const std::vector<PiiMatch>& matches,
                             const std::vector<std::string>& selected, editing::RedactionStyle style,
                             editing::DocumentMetadata metadata);

// Every occurrence of each literal value, located on the pages as a found value would be.
TextRedaction redact_values(const core::Bytes& pdf, const std::vector<std::string>& values,
                            editing::RedactionStyle style, editing::DocumentMetadata metadata);

}  // namespace kelvra::privacy
