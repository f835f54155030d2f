#pragma once
#include <cstdint>
#include <span>

#include "pdf/page_tree.h"

struct fz_context;
struct pdf_document;

namespace kelvra::pdf {

// The one way the engine opens a PDF, and the one set of messages the user sees when it cannot.
// The view, the editor, the exports and the command line all open through open_pdf (qpdf-based
// reading in editing classifies its failures through open_failure_message), so a file fails
// the same way wherever it is opened. The view words its notices from these texts
// (web/src/viewing/PdfLoadError.tsx looks for "password"); keep them as they are.
inline constexpr const char* kEmptyPdfMessage = "The PDF file is empty";
inline constexpr const char* kInvalidPdfMessage = "Invalid PDF structure";
inline constexpr const char* kPasswordPdfMessage = "This PDF is password-protected";

// Why a file could not be opened.
enum class OpenFailure {
    Empty,     // no bytes at all
    NotPdf,    // not a PDF, or damaged past repair
    Password,  // encrypted with a user password (the empty one was tried)
    NoPages,   // a readable file whose page tree holds no page
};
const char* open_failure_message(OpenFailure failure);
// Throws UserError with the failure's message.
[[noreturn]] void throw_open_failure(OpenFailure failure);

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
