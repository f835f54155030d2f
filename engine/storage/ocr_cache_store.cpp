/*
 * Caches recognised page text per document, keyed by file hash, and answers which pages still need
 * OCR. The readers go through read(), which filters the stored JSON into a map of page number to
 * entry and lets storage errors escape; its public callers catch them and carry on as if nothing
 * were cached. Saving goes the other way, from an OcrEntry to one JSON record whose id is built
 * from hash and page.
 */
#include "storage/ocr_cache_store.h"

#include <limits>

#include "core/log.h"
#include "storage/databases.h"
#include "storage/schemas.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {
// A missing or non-numeric field gives no value, so a damaged page size costs the entry its size
// and not its text.
std::optional<double> number_field(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}
}  // namespace

std::map<int, OcrEntry> OcrCacheStore::read(const std::string& fileHash) {
    std::map<int, OcrEntry> entries;
    auto db = dbs_.open_fresh(schemas::pdfAi());
    for (const auto& r : db->store(OCR_CACHE_STORE).getAllByIndex("byFileHash", fileHash)) {
        auto page = r.find("pageNumber");
        auto text = r.find("text");
        // The range is checked on the 64-bit value because the key is narrowed to int below:
        // 4294967297 would otherwise turn into page 1.
        if (page == r.end() || !page->is_number_integer() || page->get<long long>() < 1 ||
            page->get<long long>() > std::numeric_limits<int>::max() || text == r.end() || !text->is_string())
            continue;
        OcrEntry entry;
        entry.text = text->get<std::string>();
        if (auto boxes = r.find("wordBoxes"); boxes != r.end() && boxes->is_array()) entry.wordBoxes = *boxes;
        entry.pageWidth = number_field(r, "pageWidth");
        entry.pageHeight = number_field(r, "pageHeight");
        if (auto created = r.find("createdAt"); created != r.end() && created->is_string())
            entry.createdAt = created->get<std::string>();
        // Should two records name the same page, the later one in index order wins.
        entries[page->get<int>()] = std::move(entry);
    }
    return entries;
}

std::map<int, std::string> OcrCacheStore::getCachedOcr(const std::string& fileHash) {
    std::map<int, std::string> texts;
    try {
        for (auto& [page, entry] : read(fileHash)) texts[page] = std::move(entry.text);
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("getCachedOcr failed: ") + e.what());
        return {};
    }
    return texts;
}

std::map<int, OcrEntry> OcrCacheStore::getCachedOcrFull(const std::string& fileHash) {
    try {
        return read(fileHash);
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("getCachedOcrFull failed: ") + e.what());
        return {};
    }
}

std::vector<int> OcrCacheStore::getPagesNeedingOcr(const std::string& fileHash, const std::vector<int>& pageNumbers) {
    std::map<int, OcrEntry> cached;
    try {
        cached = read(fileHash);
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("getPagesNeedingOcr failed: ") + e.what());
    }
    // After a failed read `cached` is still empty, so the whole request is returned. Duplicates
    // stay: with page 2 cached, {3, 2, 3} gives {3, 3}.
    std::vector<int> needed;
    for (int page : pageNumbers)
        if (!cached.count(page)) needed.push_back(page);
    return needed;
}

OcrStats OcrCacheStore::getOcrStats(const std::string& fileHash) {
    OcrStats stats;
    try {
        auto entries = read(fileHash);
        stats.pageCount = static_cast<int>(entries.size());
        // The timestamps are compared as text, which matches time order only while they share one
        // ISO layout and zone. Entries without one still count as pages.
        for (const auto& [page, entry] : entries)
            if (entry.createdAt && (!stats.lastRunIso || *entry.createdAt > *stats.lastRunIso)) stats.lastRunIso = entry.createdAt;
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("getOcrStats failed: ") + e.what());
        return {};
    }
    return stats;
}

void OcrCacheStore::saveOcrEntry(const std::string& fileHash, int pageNumber, const OcrEntry& entry) {
    // Hash "ab12" and page 3 give the id "ab12:3". clearOcrForPage builds the same string, so the
    // two must change together.
    json record = {{"id", fileHash + ":" + std::to_string(pageNumber)},
                   {"fileHash", fileHash},
                   {"pageNumber", pageNumber},
                   {"text", entry.text}};
    // Absent values are left out, not written as null, so read() finds them absent again.
    if (entry.wordBoxes) record["wordBoxes"] = *entry.wordBoxes;
    if (entry.pageWidth) record["pageWidth"] = *entry.pageWidth;
    if (entry.pageHeight) record["pageHeight"] = *entry.pageHeight;
    if (entry.createdAt) record["createdAt"] = *entry.createdAt;
    auto db = dbs_.open_fresh(schemas::pdfAi());
    db->store(OCR_CACHE_STORE).put(std::move(record));
}

void OcrCacheStore::clearOcrForPage(const std::string& fileHash, int pageNumber) {
    try {
        auto db = dbs_.open_fresh(schemas::pdfAi());
        db->store(OCR_CACHE_STORE).remove(json(fileHash + ":" + std::to_string(pageNumber)));
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("clearOcrForPage failed: ") + e.what());
    }
}

void OcrCacheStore::clearOcrForFile(const std::string& fileHash) {
    try {
        auto db = dbs_.open_fresh(schemas::pdfAi());
        db->store(OCR_CACHE_STORE).removeByIndex("byFileHash", json(fileHash));
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("clearOcrForFile failed: ") + e.what());
    }
}

}  // namespace kelvra::storage
