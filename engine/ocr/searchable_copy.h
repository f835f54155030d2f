#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "ocr/word_boxes.h"

namespace kelvra::storage {
struct OcrEntry;
}

namespace kelvra::ocr {

// A page's OCR result as the searchable copy takes it: the text, and where known the word boxes
// with the page size (points) they were measured on.
struct OcrPageEntry {
    std::string text;
    std::vector<OcrWordBox> wordBoxes;
    std::optional<double> pageWidth, pageHeight;
};

// A page's stored OCR record as the searchable copy takes it; a word box without its text or a
// number for each of x, y, width and height is left out.
OcrPageEntry searchable_entry(const storage::OcrEntry& record);

// Text made drawable in Helvetica's WinAnsi: typographic quotes, dashes, ellipsis, bullets and
// check boxes become ASCII, control characters go, anything else WinAnsi's Latin-1 part lacks
// becomes a space. The result is UTF-8 of characters U+0020–U+007E and U+00A0–U+00FF.
std::string normalize_ocr_text(std::string_view utf8);

// A copy of `pdf` with each page's OCR text as an invisible (render mode 3) Helvetica layer:
// lines of word boxes where they were recognised, then the whole page text small in the top-left
// corner. Positions are those of the page as displayed (crop box, rotation). An empty map gives
// the input bytes back; a page that fails is logged and left as it was.
core::Bytes applySearchableOcr(const core::Bytes& pdf, const std::map<int, OcrPageEntry>& pages);

// "a.b.pdf" → "a.b (searchable).pdf"; "scan" → "scan (searchable).pdf".
std::string searchableFilename(std::string_view name);

}  // namespace kelvra::ocr
