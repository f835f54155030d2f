#pragma once
#include <optional>
#include <string>
#include <vector>

#include "editing/edit_document.h"

// Whole-page and document operations. Each takes a document's bytes and returns the bytes of a
// newly saved document; failures are UserError with the text shown to the user. Pages are
// numbered from 1 unless a parameter says "index" or "position".
namespace kelvra::editing {

// All pages of each input, in list order. One input is returned as it is (not re-saved).
Bytes merge_pdfs(const std::vector<Bytes>& documents);

// A new document with the given pages in the given order (a page listed twice appears twice).
Bytes extract_pages(const Bytes& document, const std::vector<int>& pages);

struct PageRange {
    int start = 0;  // inclusive, 1-based
    int end = 0;
};
// One new document per range, in list order; one bad range fails the whole call.
std::vector<Bytes> split_by_ranges(const Bytes& document, const std::vector<PageRange>& ranges);
std::vector<Bytes> split_into_single_pages(const Bytes& document);

// Adds `degrees` (a multiple of 90) to each listed page's rotation (every page when `pages` is
// empty), without reducing it modulo 360; pages outside the document are skipped.
Bytes rotate_pages(const Bytes& document, int degrees, const std::vector<int>& pages = {});

// Removes the listed pages in place (the document's other structures stay).
Bytes delete_pages(const Bytes& document, const std::vector<int>& pages);

// A new document with the pages in `order` (each page number exactly once).
Bytes reorder_pages(const Bytes& document, const std::vector<int>& order);

// The most pages one call may add (blank pages inserted, copies made). A request is the view's or
// a script's number; without a bound, 10^9 copies would run until memory ends.
inline constexpr long long kMaxAddedPages = 10'000;

// `count` blank pages of the first page's media box size, inserted before the page now at the
// 0-based `position` (position == page count appends). UserError when `count` is above
// kMaxAddedPages.
Bytes insert_blank_pages(const Bytes& document, int position, int count = 1);

// A new document: every page in order, each listed page followed by `copies` further copies.
// UserError when that adds more than kMaxAddedPages pages.
Bytes duplicate_pages(const Bytes& document, const std::vector<int>& pages, int copies = 1);

// The lossless shrink_pdf (editing/shrink.h): streams compressed, duplicates merged, object
// streams, without the information update; what the pages show is not touched.
Bytes compress_pdf(const Bytes& document);

struct Metadata {
    std::optional<std::string> title, author, subject, creator, producer;
    std::vector<std::string> keywords;               // the stored keywords split at commas, trimmed
    std::optional<std::string> creation_date;        // ISO 8601 in UTC, e.g. "2024-05-01T10:00:00Z"
    std::optional<std::string> modification_date;
    int page_count = 0;
};
Metadata get_metadata(const Bytes& document);

// Only the fields present are written; keywords are stored joined by ", ".
struct MetadataUpdate {
    std::optional<std::string> title, author, subject, creator;
    std::optional<std::vector<std::string>> keywords;
};
Bytes set_metadata(const Bytes& document, const MetadataUpdate& update);

}  // namespace kelvra::editing
