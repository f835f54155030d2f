/*
 * Reads the workspace's open document for the panel and renders its pages as images. The text and
 * scanned-page lookups take a file hash and come back empty when it is not the session's current
 * document. The scanned-page lookup expects the chunks the text lookup returned and sets them
 * against the cached OCR. Page rendering works from a document pool instead.
 */
#include "host_bridge/panel_document.h"

#include <map>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "host_bridge/engine.h"
#include "ocr/ocr_run.h"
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

ScannedPages scanned_pages(Engine& e, const std::string& fileHash, const DocumentText& text) {
    const json state = e.session().state();
    // All checks use the one `state` copy taken above. While text is still being processed, a page
    // could look scanned only because its chunks have yet to arrive.
    if (fileHash.empty() || state.value("fileHash", std::string()) != fileHash || state.value("isProcessingText", false))
        return {};
    auto ocr = storage::OcrCacheStore(e.storage().databases()).getCachedOcr(fileHash);
    return {ocr::scanned_pages(text.chunks, state.value("pageCount", 0), ocr), true};
}

ai::PageRenderer page_renderer(std::shared_ptr<pdf::DocumentPool> pool) {
    // The closure shares ownership of the pool, so it can outlive the call that made it. `page`
    // counts from 1, the pool's document from 0.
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
