#pragma once
// The ten named databases Kelvra keeps about documents: names, versions, stores, keys and indexes.
#include <string_view>
#include <vector>

#include "storage/database.h"

namespace kelvra::storage {

// "pdf-ai": annotations, detected figures, OCR text.
inline constexpr std::string_view DB_NAME = "pdf-ai";
inline constexpr int DB_VERSION = 8;
inline constexpr std::string_view ANNOTATIONS_STORE = "annotations";
inline constexpr std::string_view FIGURES_STORE = "figures";
inline constexpr std::string_view OCR_CACHE_STORE = "ocr_cache";

// The "pdf-ai" upgrade: below version 4 the annotations store is recreated empty; at version 4 its
// "fileHash" index is added; "figures" and "ocr_cache" are created where missing.
void applyPdfAiSchema(SchemaEditor& db, int oldVersion, int newVersion);

namespace schemas {
const DatabaseSchema& pdfAi();
const DatabaseSchema& textCache();       // "pdf-text-cache"
const DatabaseSchema& pdfStorage();      // "pdf-storage"
const DatabaseSchema& thumbnails();      // "pdf-thumbnails"
const DatabaseSchema& searchIndex();     // "pdf-search-index"
const DatabaseSchema& extractions();     // "pdf-extractions"
const DatabaseSchema& conversations();   // "pdf-conversations"
const DatabaseSchema& chat();            // "kelvra-chat"
const DatabaseSchema& sanitizedCache();  // "pdf-sanitized-cache"
const DatabaseSchema& collections();     // "kelvra-collections"

// All ten, in the order above.
const std::vector<const DatabaseSchema*>& all();
}  // namespace schemas

}  // namespace kelvra::storage
