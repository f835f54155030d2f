#include "host_bridge/panel_document.h"

#include "core/log.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "storage/secret_store.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

DocumentText document_text(Engine& e, const std::string& fileHash) {
    if (fileHash.empty() || e.session().fileHash() != fileHash) return {};
    return {e.session().textChunks(), e.session().state().value("isImageOnly", false)};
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
