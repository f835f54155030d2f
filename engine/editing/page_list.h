#pragma once
#include <string_view>
#include <vector>

#include "editing/page_operations.h"

namespace kelvra::editing {

// The most numbers a page list may expand to: more pages than any document we open has, and a
// bound on what "1-2147483647" would cost.
inline constexpr long long kMaxPageListLength = 1 << 20;

// Page numbers written as on the command line: "2,5" or with ranges "1-3,7" (expanded in order,
// so "3-1" is refused); numbers go up to the largest int. UserError("Invalid page list: …") on
// anything else, or when the list expands to more than kMaxPageListLength numbers.
std::vector<int> parse_page_list(std::string_view text);

// Ranges "1-3,4-9"; a single number "5" is the range 5-5. Bounds are checked by the operation.
// UserError("Invalid page ranges: …") when the text is not of that form.
std::vector<PageRange> parse_page_ranges(std::string_view text);

}  // namespace kelvra::editing
