// ocr.*: what the view reads from the OCR cache. Running OCR comes later; these only read.
#include <nlohmann/json.hpp>

#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "storage/ocr_cache_store.h"
#include "storage/storage.h"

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
}

}  // namespace kelvra::host_bridge
