#include "ocr/word_lines.h"

#include <algorithm>
#include <cmath>

namespace kelvra::ocr {

namespace {

double line_tolerance(const std::vector<OcrWordBox>& boxes) {
    std::vector<double> heights;
    heights.reserve(boxes.size());
    for (const auto& b : boxes) heights.push_back(b.height);
    std::sort(heights.begin(), heights.end());
    const double median = heights.empty() ? 10 : heights[heights.size() / 2];
    return std::max(2.0, median * 0.5);
}

// Whether `box` sits on the line that starts with `first`: bottoms less than `tolerance` apart, or
// vertical spans sharing more than half the smaller box's height (for boxes of one height, the
// same test). The second keeps together a large heading's words, a descender's depth apart, more
// than half the page's median height, and takes in a word whose recognised box reaches down into
// the next line.
bool same_line(const OcrWordBox& first, const OcrWordBox& box, double tolerance) {
    if (std::abs(box.y - first.y) < tolerance) return true;
    const double shared = std::min(first.y + first.height, box.y + box.height) - std::max(first.y, box.y);
    return shared > 0.5 * std::min(first.height, box.height);
}

WordLine join_line(std::vector<OcrWordBox> line) {
    std::stable_sort(line.begin(), line.end(), [](const OcrWordBox& a, const OcrWordBox& b) { return a.x < b.x; });
    WordLine out{.text = {}, .x = line.front().x, .y = line.front().y, .width = 0, .height = 0};
    for (const auto& b : line) {
        out.width = std::max(out.width, b.x + b.width - out.x);
        if (!out.text.empty()) out.text += ' ';
        out.text += b.text;
        out.height = std::max(out.height, b.height);
    }
    for (const auto& b : line)
        if (b.height >= out.height * 0.5) out.y = std::max(out.y, b.y);
    out.words = std::move(line);
    return out;
}

}  // namespace

std::vector<WordLine> group_lines(std::vector<OcrWordBox> boxes) {
    const double tolerance = line_tolerance(boxes);
    std::stable_sort(boxes.begin(), boxes.end(), [](const OcrWordBox& a, const OcrWordBox& b) { return a.y > b.y; });
    std::vector<std::vector<OcrWordBox>> lines;
    for (auto& b : boxes) {
        if (!lines.empty() && same_line(lines.back().front(), b, tolerance))
            lines.back().push_back(std::move(b));
        else
            lines.push_back({std::move(b)});
    }
    std::vector<WordLine> out;
    out.reserve(lines.size());
    for (auto& line : lines) out.push_back(join_line(std::move(line)));
    return out;
}

}  // namespace kelvra::ocr
