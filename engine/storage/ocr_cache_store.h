#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::storage {

class Databases;

// One page's OCR record as read back: the text and, when the run had them, the word boxes and
// the page size in points they are measured in.
struct OcrEntry {
    std::string text;
    std::optional<nlohmann::json> wordBoxes;  // the stored array, as written
    std::optional<double> pageWidth, pageHeight;
    std::optional<std::string> createdAt;  // ISO 8601
};

struct OcrStats {
    int pageCount = 0;
    std::optional<std::string> lastRunIso;  // the greatest `createdAt`
};

// The OCR cache ("ocr_cache" of "pdf-ai", in clear; id "<fileHash>:<page>"). A record
// counts when it names a page (an integer from 1) and carries text; anything else is skipped.
// Reads and deletions never fail their callers: a failure is logged under "[pdfOcr]" and reads as no OCR.
// Every read opens its own connection.
class OcrCacheStore {
public:
    explicit OcrCacheStore(Databases& dbs) : dbs_(dbs) {}

    // Page number → text.
    std::map<int, std::string> getCachedOcr(const std::string& fileHash);
    // Page number → the whole entry.
    std::map<int, OcrEntry> getCachedOcrFull(const std::string& fileHash);
    // The pages among `pageNumbers` without a record, in the given order; all of them when the
    // cache cannot be read.
    std::vector<int> getPagesNeedingOcr(const std::string& fileHash, const std::vector<int>& pageNumbers);
    OcrStats getOcrStats(const std::string& fileHash);

    // Writes (or replaces) the page's record. Throws on a storage failure: the caller decides
    // whether that fails its work.
    void saveOcrEntry(const std::string& fileHash, int pageNumber, const OcrEntry& entry);
    // Delete records; a failure is logged and not passed on.
    void clearOcrForPage(const std::string& fileHash, int pageNumber);
    void clearOcrForFile(const std::string& fileHash);

private:
    // The document's usable entries; throws on a storage failure.
    std::map<int, OcrEntry> read(const std::string& fileHash);

    Databases& dbs_;
};

}  // namespace kelvra::storage
