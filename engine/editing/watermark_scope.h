#pragma once
#include <string>
#include <vector>

namespace kelvra::editing {

// Which pages the watermark tool stamps: "all", "current" or "range" (From..To, 1-based).
struct WatermarkScope {
    std::string kind = "all";
    int current_page = 1;
    int from = 1, to = 1;
};

// The 0-based page indices for addWatermark: empty for "all" (every page), the current page for
// "current", and for "range" from = From clamped to 1..N and to = To clamped to from..N, so a range
// running backwards (From 5, To 3) stamps page From only. UserError for another kind.
std::vector<int> watermark_page_indices(const WatermarkScope& scope, int page_count);

}  // namespace kelvra::editing
