#include "host_bridge/panel_document.h"

#include <map>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/utf8.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "storage/ocr_cache_store.h"
#include "storage/secret_store.h"
#include "storage/storage.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

DocumentText document_text(Engine& e, const std::string& fileHash) {
    if (fileHash.empty() || e.session().fileHash() != fileHash) return {};
    return {e.session().textChunks(), e.session().state().value("isImageOnly", false)};
}

namespace {
// Pages whose chunks hold fewer characters than this look scanned.
constexpr std::size_t kScannedPageChars = 30;
}  // namespace

ScannedPages scanned_pages(Engine& e, const std::string& fileHash, const DocumentText& text) {
    const json state = e.session().state();
    if (fileHash.empty() || state.value("fileHash", std::string()) != fileHash || state.value("isProcessingText", false))
        return {};
    std::map<int, std::size_t> length;
    for (const auto& c : text.chunks) length[c.pageNumber] += core::utf16_length(c.content);
    std::vector<int> below;
    const int count = state.value("pageCount", 0);
    for (int page = 1; page <= count; ++page)
        if (length[page] < kScannedPageChars) below.push_back(page);
    return {storage::OcrCacheStore(e.storage().databases()).getPagesNeedingOcr(fileHash, below), true};
}

ai::PageRenderer page_renderer(std::shared_ptr<pdf::DocumentPool> pool) {
    return [pool = std::move(pool)](int page, double scale) -> std::optional<ai::PageImage> {
        try {
            auto lease = pool->acquire();
            if (page < 1 || page > lease->page_count()) return std::nullopt;
            auto png = lease->render(page - 1, scale, pdf::ImageFormat::Png, 92, kMaxPageImagePixels);
            std::string bytes(png.begin(), png.end());
            auto size = ai::png_size(bytes);
            if (!size) return std::nullopt;
            const auto info = lease->page_info(page - 1);
            return ai::PageImage{page, "data:image/png;base64," + storage::base64_encode(bytes), size->first,
                                 size->second, info.width, info.height};
        } catch (const std::exception& ex) {
            core::log_tagged("AiPanel", "Page " + std::to_string(page) + " did not render: " + ex.what());
            return std::nullopt;
        }
    };
}

}  // namespace kelvra::host_bridge
