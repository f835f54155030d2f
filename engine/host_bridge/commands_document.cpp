// session.* (the workspace's current document: opening it from uploads, paths and the sample) and
// document.* (what the viewer draws besides page images: text layer, outline, thumbnails).
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "host_bridge/command_args.h"
#include "pdf/outline.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "storage/secret_store.h"
#include "storage/storage.h"
#include "storage/thumbnail_store.h"
#include "text/file_hash.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "viewing/document_registry.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

void register_document_commands(Engine& e) {
    auto& c = e.commands();
    // The workspace's current document (see viewing::DocumentSession).
    auto& session = e.session();
    c.add("session.state", [&session](const json&) { return session.state(); });
    c.add("session.loadBlob", [&e, &session](const json& a) {
        auto blob_id = text_arg(a, "blobId");
        auto blob = e.blobs().get(blob_id);
        if (!blob) throw UserError("The uploaded file is no longer available");
        e.blobs().remove(blob_id);
        std::string name = text_arg(a, "name", blob->name);
        std::string type = text_arg(a, "type", "application/pdf");
        return session.loadPdf(core::Bytes(*blob->bytes), name.empty() ? "document.pdf" : name, type);
    });
    c.add("session.loadPath", [&session](const json& a) { return session.loadPath(text_arg(a, "path")); });
    c.add("session.loadSample", [&e, &session](const json&) {
        std::optional<std::string_view> data = e.assets ? e.assets("sample-document.pdf") : std::nullopt;
        return session.loadSample(data ? core::Bytes(data->begin(), data->end()) : core::Bytes());
    });
    c.add("session.restore", [&session](const json&) { return session.restore(); });
    c.add("session.replace", [&e, &session](const json& a) {
        auto blob_id = text_arg(a, "blobId");
        auto blob = e.blobs().get(blob_id);
        if (!blob) throw UserError("The edited file is no longer available");
        // The blob stays: the edit hub keeps it as its working copy (the store drops old blobs itself).
        std::string name = text_arg(a, "name", blob->name);
        return session.replace(core::Bytes(*blob->bytes), name.empty() ? "document.pdf" : name);
    });
    // The current document's bytes as a blob the host or browser saves ("Download").
    c.add("session.fileBlob", [&e, &session](const json&) {
        auto state = session.state();
        if (state["docId"].is_null()) throw UserError("No document is open");
        auto doc = e.documents().get(state["docId"].get<std::string>());
        auto name = state["fileName"].get<std::string>();
        auto id = e.blobs().put(core::Bytes(*doc->pool->bytes()), name, "application/pdf");
        return json{{"id", id}, {"name", name}};
    });
    c.add("session.dismissRestore", [&session](const json&) { return session.dismissRestore(); });
    c.add("session.clear", [&session](const json&) { return session.clear(); });
    c.add("session.markReady", [&session](const json&) { return session.markReady(); });
    // The restore offer is looked up once, off the start-up path.
    e.executor().post([&session] { session.check_restore_offer(); });

    // What the viewer draws besides the page images: the text layer, the outline, thumbnails.
    c.add("document.pageRuns", [&e](const json& a) {
        auto doc = e.documents().get(text_arg(a, "docId"));
        auto lease = doc->pool->acquire();
        int page = int_arg(a, "page", 0);
        if (page < 1 || page > lease->page_count()) throw UserError("Page out of range");
        pdf::PdfPage p(*lease, page - 1);
        return json{{"runs", pdf::view_text_runs(p)}};
    });
    c.add("document.outline", [&e](const json& a) {
        auto doc = e.documents().get(text_arg(a, "docId"));
        auto lease = doc->pool->acquire();
        return json{{"items", pdf::outline(*lease)}};
    });
    c.add("document.thumbnail", [&e](const json& a) {
        auto doc = e.documents().get(text_arg(a, "docId"));
        int page = int_arg(a, "page", 0);
        std::string hash = text_arg(a, "fileHash", "");
        if (hash.empty()) hash = text::computeFileHash(*doc->pool->bytes());
        auto& store = e.storage().thumbnails();
        if (auto cached = store.getThumbnail(hash, page); cached && cached->contains("thumbnail"))
            return json{{"dataUrl", (*cached)["thumbnail"]}};
        auto lease = doc->pool->acquire();
        if (page < 1 || page > lease->page_count()) throw UserError("Page out of range");
        // 150 pixels wide, JPEG at quality 0.8, as the thumbnail rail shows it.
        auto info = lease->page_info(page - 1);
        double scale = info.width > 0 ? 150.0 / info.width : 0.25;
        auto jpeg = lease->render(page - 1, scale, pdf::ImageFormat::Jpeg, 80);
        std::string data_url = "data:image/jpeg;base64," + storage::base64_encode(std::string(jpeg.begin(), jpeg.end()));
        try {
            store.cacheThumbnail(hash, page, data_url, 150, static_cast<int>(info.height * scale + 0.5));
        } catch (const std::exception& ex) {
            core::log_tagged("Thumbnail", std::string("Failed to cache thumbnail: ") + ex.what());
        }
        return json{{"dataUrl", data_url}};
    });
}

}  // namespace kelvra::host_bridge
