#pragma once
#include <string>
#include <vector>

#include "ocr/word_boxes.h"

namespace kelvra::ocr {

// Words that sit on one line: their texts left to right joined by one space, drawn from the
// leftmost word's `x`; `width` reaches the right edge of the rightmost word, `height` is the
// tallest word's. `y` is the line's baseline: the highest bottom among its words at least half
// as tall as the tallest, so that a first word with a descender ("Sphinx") does not pull the
// whole line down, and a lone quote mark does not lift it.
struct WordLine {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<OcrWordBox> words;  // left to right, as joined in `text`
};

// Groups word boxes into lines, top line first. The tolerance is half the median word height
// (the height at index n/2 of the sorted heights, 10 without boxes), at least 2 points: boxes
// sorted by `y` descending join the last line while their `y` differs from that line's first
// box's by less than it, or while the two boxes share more than half the smaller one's height
// (the words of a large heading among smaller text; a word whose box reaches into the next line).
std::vector<WordLine> group_lines(std::vector<OcrWordBox> boxes);

}  // namespace kelvra::ocr
