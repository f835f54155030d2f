/*
 * Turns text such as "1-3,7" into page ranges, or into the full list of page numbers. Both entry
 * points split the text with items, which gives up on the whole text when one item is malformed,
 * and report that as a UserError quoting the input.
 */
#include "editing/page_list.h"

#include <charconv>
#include <optional>
#include <string>

#include "core/user_error.h"

namespace kelvra::editing {

namespace {

std::optional<int> number(std::string_view s) {
    int value = 0;
    if (s.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts a minus sign, so without the sign test "3--5" would become a range from 3
    // to -5.
    if (ec != std::errc() || end != s.data() + s.size() || s.front() == '-' || s.front() == '+') return std::nullopt;
    return value;
}

// Each comma-separated item as a range; nullopt when one item is malformed.
std::optional<std::vector<PageRange>> items(std::string_view text) {
    std::vector<PageRange> out;
    if (text.empty()) return std::nullopt;
    while (true) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        auto dash = item.find('-');
        auto start = number(item.substr(0, dash));
        auto end = dash == std::string_view::npos ? start : number(item.substr(dash + 1));
        if (!start || !end) return std::nullopt;
        out.push_back({*start, *end});
        if (comma == std::string_view::npos) break;
        // A trailing comma leaves an empty item, which number refuses, so "1," is malformed.
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::vector<int> parse_page_list(std::string_view text) {
    const auto ranges = items(text);
    // Sized before expanding, in 64 bits: a range may end at the largest int.
    long long length = 0;
    bool valid = ranges.has_value();
    for (std::size_t i = 0; valid && i < ranges->size(); ++i) {
        const PageRange& r = (*ranges)[i];
        length += static_cast<long long>(r.end) - r.start + 1;
        // The loop stops at the first reversed range or once the limit is passed, so the sum
        // cannot overflow.
        valid = r.start <= r.end && length <= kMaxPageListLength;
    }
    if (!valid) throw UserError("Invalid page list: " + std::string(text));
    std::vector<int> pages;
    pages.reserve(static_cast<std::size_t>(length));
    // The counter is wider than int so that it can step past a range ending at the largest int.
    // Order and repeats are kept: "2,1-3" gives 2, 1, 2, 3.
    for (const PageRange& r : *ranges)
        for (long long n = r.start; n <= r.end; ++n) pages.push_back(static_cast<int>(n));
    return pages;
}

std::vector<PageRange> parse_page_ranges(std::string_view text) {
    auto ranges = items(text);
    if (!ranges) throw UserError("Invalid page ranges: " + std::string(text));
    return *ranges;
}

}  // namespace kelvra::editing
