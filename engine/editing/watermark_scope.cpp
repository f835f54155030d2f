/*
 * Turns a page scope into zero-based page indices, clamping one-based input to the document; "all"
 * gives an empty list.
 */
#include "editing/watermark_scope.h"

#include <algorithm>

#include "core/user_error.h"

namespace kelvra::editing {

std::vector<int> watermark_page_indices(const WatermarkScope& scope, int page_count) {
    if (scope.kind == "all") return {};
    const int last = std::max(1, page_count);
    if (scope.kind == "current") return {std::clamp(scope.current_page, 1, last) - 1};
    if (scope.kind != "range") throw UserError("Unknown page scope: " + scope.kind);
    const int from = std::clamp(scope.from, 1, last);
    // Clamping from below by from keeps the range non-empty: 5 to 2 of 10 pages gives index 4.
    const int to = std::clamp(scope.to, from, last);
    std::vector<int> indices;
    for (int page = from; page <= to; ++page) indices.push_back(page - 1);
    return indices;
}

}  // namespace kelvra::editing
