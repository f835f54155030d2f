#pragma once
#include <cstdint>
#include <span>

#include "pdf/open_failure.h"
#include "pdf/page_tree.h"

struct fz_context;
struct pdf_document;

namespace kelvra::pdf {

// The one way the engine opens a PDF; its failures carry open_failure.h's messages.

// Whether the document keeps reading from the caller's bytes (they must outlive it) or from a
// copy of its own.
enum class KeepBytes { Borrow, Copy };

// Opens `bytes` in `ctx` (which stays the caller's) and settles its page tree
// (pdf/page_tree.h), so every user sees the pages the file really holds. A document encrypted
// with an empty user password opens (and keeps its encryption when saved). With `pages` (empty),
// also returns the page objects. Throws UserError with open_failure_message's text; the returned
// document is the caller's to drop with pdf_drop_document.
pdf_document* open_pdf(fz_context* ctx, std::span<const std::uint8_t> bytes, KeepBytes keep, int* page_count,
                       PageObjects* pages = nullptr);

}  // namespace kelvra::pdf
