#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "editing/redaction.h"
#include "pdf/text_runs.h"

namespace kelvra::pdf {
class PdfDocument;
}

// Where detected personal information lies on the page: the page text the detector reads, with
// a map from each of its characters back to the run and glyph it came from, and the search that
// turns a found value into rectangles for the redaction.
namespace kelvra::privacy {

using editing::PdfRect;

// One text run of a page (never empty), in PDF user space (the page's /Rotate not applied, the
// space redaction boxes are given in).
struct PositionedTextItem {
    pdf::TextRun run;
    double height = 12;  // the run's em size; the transform's d when that is 0; 12 when both are
};

// One character of a page's text: the run it came from and its code-point index in the run's
// text. The separator written after a run points one past the run's last character.
struct CharRef {
    int itemIndex = 0;
    int charOffset = 0;
};

struct PositionedPageText {
    int pageNumber = 1;
    std::vector<PositionedTextItem> items;
    // Each run's text followed by a line feed when it ends a line, else a space; in code points.
    std::u32string fullText;
    std::vector<CharRef> charMap;  // one per character of fullText
    double pageWidth = 0, pageHeight = 0;  // as displayed
};

// The page text of `runs` (empty runs skipped).
PositionedPageText positioned_page_text(int pageNumber, std::vector<pdf::TextRun> runs, double pageWidth,
                                        double pageHeight);
// Every page of the document, in order; a page that cannot be read has no items.
std::vector<PositionedPageText> extractTextPositions(const pdf::PdfDocument& doc);

// Text transformed for matching, each character remembering the range [from, to) of source
// characters it stands for.
struct MappedText {
    std::u32string text;
    std::vector<int> from, to;
};

// NFKC (ligatures split, compatibility forms folded), curly quotes made straight, en and em
// dashes made hyphens, no-break spaces made spaces.
MappedText normalizeForMatch(std::u32string_view text);
std::string normalizeForMatch(std::string_view utf8);
// Every run of white space made one space (leading and trailing runs too; nothing trimmed).
MappedText collapseWhitespace(const MappedText& text);
std::string collapseWhitespace(std::string_view utf8);

// Rectangles on one line (their y within half the taller one's height) joined, then each grown
// by 1 point on every side. Sorted from the top of the page down, left to right.
std::vector<PdfRect> mergeLineRects(std::vector<PdfRect> rects);

// The page text [begin, end) of `page` as rectangles: per run, the boxes of the characters it
// gave (glyph cells, the descender included), a separator adding one character's advance; then
// merged per line.
std::vector<PdfRect> range_rects(const PositionedPageText& page, std::size_t begin, std::size_t end);

// Where the case-insensitive value occurs on one page, after normalisation and white-space
// collapsing on both sides: ranges of the page's fullText, left to right, not overlapping.
// Empty for a value that normalises to nothing.
std::vector<std::pair<std::size_t, std::size_t>> find_value(const PositionedPageText& page, std::string_view value);
// The looser search used when the value is found nowhere: only ASCII letters, digits, '_' and
// white space compared.
std::vector<std::pair<std::size_t, std::size_t>> find_value_stripped(const PositionedPageText& page,
                                                                     std::string_view value);

}  // namespace kelvra::privacy
