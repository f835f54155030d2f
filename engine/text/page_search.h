#pragma once
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "text/page_text.h"

namespace kelvra::pdf {
class PdfDocument;
struct TextRun;
}  // namespace kelvra::pdf

// Finding words in one document for the search views: through the full-text index, by substring
// in cached page texts when no index can be built, or directly in the PDF's text when the
// document has no identity; and where a found piece of text sits on its page. Offsets count
// UTF-16 code units (the unit of the view's strings), end exclusive.
namespace kelvra::text {

class IndexStore;
class TextCache;

struct SearchHit {
    int pageNumber = 0;
    std::string text;  // the page text at the hit
    int charStart = 0;
    int charEnd = 0;
    std::string context;  // index and substring search: up to 100 characters each side
    std::string before;   // the excerpt before the hit (within the context, or 50 characters)
    std::string after;    // the excerpt after it
    // Every case-insensitive literal occurrence of the query in `context`, [start, end).
    std::vector<std::pair<int, int>> contextMarks;
};

struct DocumentSearch {
    bool indexed = false;  // the hits came from the full-text index
    std::vector<SearchHit> hits;
};

// The search views' search: makes sure the document is indexed, then runs the phrase search;
// when the index cannot be built, every occurrence in the cached page texts. A blank query finds
// nothing.
DocumentSearch search_document(IndexStore& index, TextCache& cache, const std::string& fileHash,
                               const std::string& query);

// Every occurrence of the lower-cased query in each lower-cased page text, the next search
// starting one character after each hit (overlapping hits count).
std::vector<SearchHit> substring_search(const std::vector<PageText>& pages, const std::string& query);

// Search in the PDF itself: each page's text items joined by single blanks, white space
// collapsed, trimmed; hits do not overlap; excerpts of up to 50 characters each side with "..."
// where cut. Case-insensitive unless `match_case`.
std::vector<SearchHit> direct_search(const pdf::PdfDocument& doc, const std::string& query, bool match_case);

// The boxes of the characters [charStart, charEnd) of a page's lower-cased cached text, from the
// page's runs read with glyph boxes: one quad (x1 y1 … x4 y4, PDF user space) per stretch of
// consecutive characters of one run. Characters that are not the page's own text (form values,
// OCR text appended to it) have no boxes.
using Quad = std::array<double, 8>;
std::vector<Quad> hit_boxes(const std::vector<pdf::TextRun>& runs, int charStart, int charEnd);
// The same for several ranges of one page, composing its text once.
std::vector<std::vector<Quad>> hit_boxes(const std::vector<pdf::TextRun>& runs,
                                         const std::vector<std::pair<int, int>>& ranges);

void to_json(nlohmann::json& j, const SearchHit& hit);

}  // namespace kelvra::text
