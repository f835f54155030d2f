/*
 * Reads a document's cached OCR texts, using a store object made for the one call.
 */
#include "text/ocr_texts.h"

#include "storage/ocr_cache_store.h"

namespace kelvra::text {

OcrTexts read_cached_ocr_texts(storage::Databases& dbs, const std::string& fileHash) {
    return storage::OcrCacheStore(dbs).getCachedOcr(fileHash);
}

std::function<OcrTexts(const std::string&)> cached_ocr_reader(storage::Databases& dbs) {
    // The returned function holds dbs by reference, so dbs must outlive it.
    return [&dbs](const std::string& fileHash) { return read_cached_ocr_texts(dbs, fileHash); };
}

}  // namespace kelvra::text
