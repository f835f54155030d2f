#pragma once

// The one set of messages the user sees when a PDF cannot be opened. The view, the editor, the
// exports and the command line all open through pdf/open_pdf.h, and qpdf-based reading in editing
// classifies its failures with these, so a file fails the same way wherever it is opened. Kept
// apart from open_pdf.h (nothing newer than C++17 here): clang 14 reads the one file that includes
// qpdf as C++17.
namespace kelvra::pdf {

// The view words its notices from these texts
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

}  // namespace kelvra::pdf
