#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "privacy/pii_scan.h"

// How found values are shown for review: categories in their fixed order, the sub-label of
// OTHER values, name fragments under the full name they belong to.
namespace kelvra::privacy {

struct PiiCategory {
    const char* type;
    const char* label;
    const char* color;  // warning, error, info, default
};
// EMAIL, PHONE, SSN, CREDIT_CARD, ADDRESS, NAME, DOB, OTHER, in display order.
const std::vector<PiiCategory>& pii_categories();

// "Credit Card", "Routing Number" or "Bank Account" for number-shaped values; none otherwise.
std::optional<std::string> classifyOtherValue(const std::string& value);

// For each full name (longest first), the shorter names that occur in it as whole words,
// compared without regard to case; each fragment goes to the first (longest) name holding it.
// Names absorbed as fragments do not get an entry of their own.
std::vector<std::pair<std::string, std::vector<std::string>>> groupNameFragments(const std::vector<std::string>& names);

// The review record: {hasPii, riskLevel, entityCount, locatedCount, selected, expanded,
// matches: [{type, value, redactedValue, page, confidence, located, rects}], groups: [{type,
// label, color, values: [{value, located, pages, confidence, subLabel?, fragments?,
// fragmentOf?}]}]}. Entities of an unknown type form a group of their own after OTHER.
nlohmann::json review_json(const PiiScan& scan);
// The `groups` of the review record for a list of matches (a scan's, with values added by hand).
nlohmann::json review_groups(const std::vector<PiiMatch>& matches);
// Distinct values with a located match, in order of first match.
std::vector<std::string> located_values(const std::vector<PiiMatch>& matches);
// What a redaction of the `selected` values covered: per distinct selected and located value, in
// order of first match, [{type (of its first located match), value, pages (sorted, once per
// occurrence)}].
nlohmann::json redaction_summary(const std::vector<PiiMatch>& matches, const std::vector<std::string>& selected);
nlohmann::json match_json(const PiiMatch& match);

}  // namespace kelvra::privacy
