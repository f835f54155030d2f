#pragma once
#include <cstddef>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace kelvra::pdf {

// How deep a page tree may nest. Writers make trees a few levels deep (a million pages with ten
// kids per node is six levels); anything deeper is damage or an attack on the stack.
inline constexpr int kMaxPageTreeDepth = 64;

// A page costs the file at least this many bytes (its reference in a Kids array and an object of
// its own, even packed into a compressed object stream: qpdf's densest blank pages take about 9),
// so a file of n bytes holds at most n / kMinBytesPerPage pages. The walk stops there, whatever
// shared or compressed nodes claim.
inline constexpr std::size_t kMinBytesPerPage = 2;

// Kept references to page objects in page order, in a C array so that it can be filled inside
// MuPDF's error frames. Release with drop_page_objects.
struct PageObjects {
    pdf_obj** items = nullptr;
    int count = 0;
    int capacity = 0;
};
void drop_page_objects(fz_context* ctx, PageObjects* pages) noexcept;

// Finds the pages a document really has, by one walk down its page tree (page objects only, no
// page is loaded), and makes the tree say so. A page is a dictionary reached through the Kids
// arrays, told from an inner node the way MuPDF's own lookups tell them; a node's /Count is only a
// claim. When the tree is not what it claims (a forged or damaged /Count, a node or page met
// twice, a kid that is not there or not a reference, nesting past kMaxPageTreeDepth, more pages
// than the file's size allows), it is rebuilt in memory as one node over the pages found, each page
// an object of its own taking the attributes it inherited, so MuPDF's counts and lookups agree
// with the walk from then on. A truthful tree is left untouched.
//
// Returns the number of pages; with `out` (empty), also their objects. MuPDF calls only: call it
// inside fz_try; it throws in MuPDF's way.
int settle_page_tree(fz_context* ctx, pdf_document* doc, std::size_t file_size, PageObjects* out);

}  // namespace kelvra::pdf
