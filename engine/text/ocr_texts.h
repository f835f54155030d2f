#pragma once
#include <string>

#include "text/page_text_extraction.h"

namespace kelvra::storage {
class Databases;
}

namespace kelvra::text {

// The OCR texts cached for a document ("ocr_cache" of "pdf-ai"), by page number. A failure is
// logged and yields an empty map: OCR text only ever adds to a page.
OcrTexts read_cached_ocr_texts(storage::Databases& dbs, const std::string& fileHash);

// ExtractOptions::ocrTexts reading from `dbs`.
std::function<OcrTexts(const std::string&)> cached_ocr_reader(storage::Databases& dbs);

}  // namespace kelvra::text
