// ocr.*: the OCR cache as the view reads and edits it, the scanned pages, the local engine's
// start and the searchable copy. Runs are in commands_ocr_run.cpp.
#include <map>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/ocr_runs.h"
#include "host_bridge/panel_document.h"
#include "ocr/ocr_run.h"
#include "ocr/searchable_copy.h"
#include "ocr/word_boxes.h"
#include "pdf/pdf_document.h"
#include "storage/clock.h"
#include "storage/ocr_cache_store.h"
#include "storage/storage.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

json entry_json(const storage::OcrEntry& entry) {
    json out = {{"text", entry.text}};
    if (entry.wordBoxes) out["wordBoxes"] = *entry.wordBoxes;
    if (entry.pageWidth) out["pageWidth"] = *entry.pageWidth;
    if (entry.pageHeight) out["pageHeight"] = *entry.pageHeight;
    if (entry.createdAt) out["createdAt"] = *entry.createdAt;
    return out;
}

// The records changed: the session extracts the text again and the views look again.
void records_changed(Engine& e, const std::string& hash) {
    e.events().publish(OcrRuns::kCompletedEvent, json{{"fileHash", hash}});
}

json searchable_copy(Engine& e, storage::OcrCacheStore& cache, const std::string& hash) {
    auto pool = e.session().pool(hash);
    if (!pool) throw UserError("No PDF file available");
    auto records = cache.getCachedOcrFull(hash);
    if (records.empty()) throw UserError("No OCR'd pages cached for this document yet. Run OCR first.");
    std::map<int, ocr::OcrPageEntry> entries;
    for (const auto& [page, record] : records) entries[page] = ocr::searchable_entry(record);
    auto bytes = ocr::applySearchableOcr(*pool->bytes(), entries);
    auto name = ocr::searchableFilename(e.session().state().value("fileName", std::string("document.pdf")));
    auto id = e.blobs().put(std::move(bytes), name, "application/pdf");
    return json{{"blobId", id}, {"name", name}, {"pages", records.size()}};
}

}  // namespace

void register_ocr_commands(Engine& e) {
    auto& c = e.commands();
    auto cache = [&e] { return storage::OcrCacheStore(e.storage().databases()); };
    // Page-number maps are JSON objects keyed by the number as text: {"pages": {"2": …}}.
    // {fileHash} → {count}: the document's OCR'd pages (the workspace's searchable-copy button).
    c.add("ocr.pageCount", [cache](const json& a) { return json{{"count", cache().getOcrStats(text_arg(a, "fileHash")).pageCount}}; });
    // {fileHash} → {pageCount, lastRunIso | null}
    c.add("ocr.stats", [cache](const json& a) {
        auto stats = cache().getOcrStats(text_arg(a, "fileHash"));
        return json{{"pageCount", stats.pageCount}, {"lastRunIso", stats.lastRunIso ? json(*stats.lastRunIso) : json(nullptr)}};
    });
    // {fileHash} → {pages: {page: text}}
    c.add("ocr.cached", [cache](const json& a) {
        json pages = json::object();
        for (auto& [page, text] : cache().getCachedOcr(text_arg(a, "fileHash"))) pages[std::to_string(page)] = text;
        return json{{"pages", std::move(pages)}};
    });
    // {fileHash} → {pages: {page: {text, wordBoxes?, pageWidth?, pageHeight?, createdAt?}}}
    c.add("ocr.cachedFull", [cache](const json& a) {
        json pages = json::object();
        for (auto& [page, entry] : cache().getCachedOcrFull(text_arg(a, "fileHash"))) pages[std::to_string(page)] = entry_json(entry);
        return json{{"pages", std::move(pages)}};
    });
    // {fileHash, pageNumbers} → {pages}: those without an OCR record, in the given order.
    c.add("ocr.pagesNeedingOcr", [cache](const json& a) {
        auto hash = text_arg(a, "fileHash");
        return json{{"pages", cache().getPagesNeedingOcr(hash, int_items(array_arg(a, "pageNumbers"), "pageNumbers"))}};
    });
    // {fileHash} → {pages, ready}: the open document's scanned pages still without OCR.
    c.add("ocr.scannedPages", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        auto scanned = scanned_pages(e, hash, document_text(e, hash));
        return json{{"pages", scanned.pages}, {"ready", scanned.ready}};
    });
    // {} → {started}: starts the local engine ahead of a run; a failure is tried again by the run.
    c.add("ocr.prewarm", [](const json&) {
        try {
            ocr::shared_ocr_engine().prewarm();
            return json{{"started", true}};
        } catch (const std::exception& err) {
            core::log_tagged("pdfOcrPositional", std::string("prewarm failed (will retry on first OCR): ") + err.what());
            return json{{"started", false}};
        }
    });
    // {} → {localOnly}: whether runs recognise on this device by default.
    c.add("ocr.settings", [](const json&) { return json{{"localOnly", core::settings().ocr_local_only}}; });
    // {fileHash, pageNumber} → {} and {fileHash} → {}: forget OCR text.
    c.add("ocr.clearPage", [&e, cache](const json& a) {
        auto hash = text_arg(a, "fileHash");
        cache().clearOcrForPage(hash, int_arg(a, "pageNumber"));
        records_changed(e, hash);
        return json::object();
    });
    c.add("ocr.clearFile", [&e, cache](const json& a) {
        auto hash = text_arg(a, "fileHash");
        cache().clearOcrForFile(hash);
        records_changed(e, hash);
        return json::object();
    });
    // {fileHash, pageNumber, text} → {}: the user's correction of a page's OCR text; the record
    // keeps its word boxes, page size and creation time (now when it had none).
    c.add("ocr.saveText", [&e, cache](const json& a) {
        auto hash = text_arg(a, "fileHash");
        const int page = int_arg(a, "pageNumber");
        auto store = cache();
        auto records = store.getCachedOcrFull(hash);
        auto it = records.find(page);
        storage::OcrEntry entry = it != records.end() ? it->second : storage::OcrEntry{};
        entry.text = text_arg(a, "text");
        if (!entry.createdAt) entry.createdAt = storage::iso_time(storage::system_now_ms());
        store.saveOcrEntry(hash, page, entry);
        records_changed(e, hash);
        return json::object();
    });
    // {fileHash} → {blobId, name, pages}: the open document with its OCR text as an invisible,
    // searchable layer, under its name with " (searchable)".
    c.add("ocr.searchableCopy", [&e, cache](const json& a) {
        auto store = cache();
        return searchable_copy(e, store, text_arg(a, "fileHash"));
    });
}

}  // namespace kelvra::host_bridge
