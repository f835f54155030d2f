#include "text/ocr_texts.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "storage/databases.h"
#include "storage/schemas.h"

namespace kelvra::text {

OcrTexts readCachedOcrTexts(storage::Databases& dbs, const std::string& fileHash) {
    OcrTexts texts;
    try {
        auto db = dbs.openFresh(storage::schemas::pdfAi());
        for (const auto& r : db->store(storage::OCR_CACHE_STORE).getAllByIndex("byFileHash", fileHash)) {
            auto page = r.find("pageNumber");
            auto text = r.find("text");
            if (page == r.end() || !page->is_number_integer() || text == r.end() || !text->is_string()) continue;
            texts[page->get<int>()] = text->get<std::string>();
        }
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", std::string("getCachedOcr failed: ") + e.what());
        return {};
    }
    return texts;
}

std::function<OcrTexts(const std::string&)> cachedOcrReader(storage::Databases& dbs) {
    return [&dbs](const std::string& fileHash) { return readCachedOcrTexts(dbs, fileHash); };
}

}  // namespace kelvra::text
