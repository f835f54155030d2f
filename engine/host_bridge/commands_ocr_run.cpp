// ocr.run and ocr.cancel: OCR of the open document's pages, on a thread of its own.
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/ocr_runs.h"
#include "host_bridge/panel_document.h"
#include "pdf/pdf_document.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

void register_ocr_run_commands(Engine& e) {
    auto& c = e.commands();
    // {fileHash, pages?, localOnly?} → {runId}. `pages` defaults to every page of the document;
    // `localOnly` to the setting. Progress and the outcome arrive as events (OcrRuns).
    c.add("ocr.run", [&e](const json& a) {
        OcrRuns::Request request;
        request.fileHash = text_arg(a, "fileHash");
        auto pool = e.session().pool(request.fileHash);
        if (!pool) throw UserError("No PDF file available");
        request.pages = int_items(optional_array_arg(a, "pages"), "pages");
        if (request.pages.empty()) {
            const int count = pool->acquire()->page_count();
            for (int page = 1; page <= count; ++page) request.pages.push_back(page);
        }
        request.local_only = flag_arg(a, "localOnly", core::settings().ocr_local_only);
        request.render = page_renderer(pool);
        if (!request.local_only) request.client = &e.ai().client();
        return json{{"runId", e.ocr_runs().start(std::move(request))}};
    });
    // {runId} → {cancelled}: false when the run is unknown or already over.
    c.add("ocr.cancel", [&e](const json& a) { return json{{"cancelled", e.ocr_runs().cancel(text_arg(a, "runId"))}}; });
}

}  // namespace kelvra::host_bridge
