#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/text_runs.h"
#include "text/page_text.h"

namespace kelvra::pdf {
class PdfPage;
}

namespace kelvra::text {

// Page number → OCR text of that page.
using OcrTexts = std::map<int, std::string>;

struct ExtractOptions {
    // When set, the document's cached OCR texts are read through `ocrTexts` and merged in.
    std::optional<std::string> fileHash;
    std::function<OcrTexts(const std::string& fileHash)> ocrTexts;
    // Called with (pages finished, page count): once with 0 before any page, then after each
    // page. Calls are serialised (never two at once) but come from worker threads.
    std::function<void(int page, int total)> progress;
    // A stop request ends the extraction early with ExtractionCancelled.
    std::stop_token stop;
    // Pages read at once, each by its own thread with its own document handle; also capped by
    // the page count and the machine's cores.
    int max_workers = 8;
};

// Thrown when ExtractOptions::stop was requested before every page was read.
class ExtractionCancelled : public std::runtime_error {
public:
    ExtractionCancelled() : std::runtime_error("Page text extraction cancelled") {}
};

// The texts of every page in page order. A page that cannot be read carries the failed-page
// text; a document that cannot be loaded fails with UserError("Failed to extract page texts: …").
std::vector<PageText> extractPageTexts(std::shared_ptr<const pdf::Bytes> bytes, const ExtractOptions& options = {});
// The same over a document already open (several handles are taken from the pool).
std::vector<PageText> extractPageTexts(const std::shared_ptr<pdf::DocumentPool>& pool,
                                       const ExtractOptions& options = {});

// The page's form-field values, one "name: value" (or "value") line per widget with a value
// other than empty and "Off".
std::string extractFormFieldText(const pdf::PdfPage& page);

// One content item as page text: control characters removed, white-space runs collapsed to one
// space, trimmed.
std::string clean_item_text(std::string_view text);

// Where a code point of a page's own text came from: run `run`, code point `index` of its text;
// -1 for the blank that joins two runs.
struct RunCharSource {
    int run = -1;
    int index = -1;
};

// A page's own text as extraction composes it: each run's text cleaned, the non-empty ones
// joined by one blank. With `sources`, one entry per code point of the result.
std::string join_run_texts(const std::vector<pdf::TextRun>& runs, std::vector<RunCharSource>* sources = nullptr);

// The page text of page `pageNumber` from its parts (each possibly empty): the non-empty ones
// joined by a line feed, with `source` "ocr" (OCR text only), "mixed" (OCR text with native or
// form text) or "form" (form-field text only).
PageText compose_page_text(int pageNumber, const std::string& native, const std::string& form, const std::string& ocr);

// The text a page that could not be read carries.
PageText failed_page_text(int pageNumber);

}  // namespace kelvra::text
