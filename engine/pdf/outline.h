#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kelvra::pdf {

class PdfDocument;

// One entry of the document outline (bookmarks).
struct OutlineItem {
    std::string title;
    int pageNumber = 0;  // 1-based destination page; 0 when the entry leads to no page of the document
    bool bold = false;
    bool italic = false;
    std::vector<OutlineItem> children;
};

// The outline tree; empty when the document has none. Loops in a broken outline are cut, and
// nesting deeper than 64 levels is left out.
std::vector<OutlineItem> outline(const PdfDocument& doc);

// {title, page (1-based, null when none), bold, italic, children}: the view's outline item.
void to_json(nlohmann::json& j, const OutlineItem& item);

}  // namespace kelvra::pdf
