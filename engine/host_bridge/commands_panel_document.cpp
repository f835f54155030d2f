// panel.status, panel.profile and panel.summary: what the document panel shows about the open
// document, and the two things it asks the AI service about the document as a whole. Opening a
// document sends nothing; the panel's first use asks for the classification.
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/ai_services.h"
#include "ai/document_analysis.h"
#include "ai/document_classification.h"
#include "ai/model_registry.h"
#include "ai/panel_summary.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/panel_document.h"
#include "storage/input_policy.h"
#include "storage/ocr_cache_store.h"
#include "storage/storage.h"
#include "text/text_cache.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// {"<page>": source} for pages whose first chunk names one (no entry: native text).
json page_sources(const std::vector<text::TextChunk>& chunks) {
    json out = json::object();
    std::set<int> seen;
    for (const auto& c : chunks)
        if (seen.insert(c.pageNumber).second && c.source) out[std::to_string(c.pageNumber)] = *c.source;
    return out;
}

json status(Engine& e, const std::string& hash) {
    auto text = document_text(e, hash);
    const json state = e.session().state();
    int tokens = 0;
    bool page1 = false;
    for (const auto& c : text.chunks) {
        tokens += c.tokenCount;
        page1 = page1 || (c.pageNumber == 1 && !storage::trim_text(c.content).empty());
    }
    storage::OcrCacheStore ocr(e.storage().databases());
    text::TextCache cache(e.storage().databases(), e.storage().passphrases());
    auto summary = cache.getCachedSummary(hash);
    return json{{"chunkCount", text.chunks.size()},
                {"totalTokens", tokens},
                {"pageSources", page_sources(text.chunks)},
                {"scannedPages", scanned_pages(e, hash, text).pages},
                {"ocrPageCount", ocr.getOcrStats(hash).pageCount},
                {"page1HasText", page1},
                {"summary", summary && !summary->empty() ? json(*summary) : json(nullptr)},
                {"visionModel", ai::ModelRegistry::get_recommended("vision")}};
}

// The cached page texts, for the classification's sample.
std::vector<std::string> page_texts(Engine& e, const std::string& hash) {
    text::TextCache cache(e.storage().databases(), e.storage().passphrases());
    std::vector<std::string> out;
    if (auto doc = cache.getCachedDocument(hash); doc && doc->pageTexts)
        for (const auto& p : *doc->pageTexts) out.push_back(p.content);
    return out;
}

// The model's name as the chip shows it: cut before its first "(" and trimmed.
std::string short_model_name(const ai::ModelRegistry& models, const std::string& id) {
    auto model = models.get_model(id);
    std::string name = model ? model->name : id;
    return std::string(storage::trim_text(name.substr(0, name.find('('))));
}

json profile(Engine& e, const std::string& hash) {
    auto pool = e.session().pool(hash);
    if (!pool) return json{{"analysis", nullptr}, {"classification", nullptr}, {"autoModel", nullptr}};
    ai::PdfPages pages(*pool);
    auto analysis = ai::analyze_document(pages, 5);
    std::optional<ai::DocumentClassification> classification;
    auto texts = page_texts(e, hash);
    if (!storage::trim_text(ai::classification_sample(texts)).empty())
        classification = ai::classify_opened_document(e.ai().client(), e.ai().classification_cache(), hash, texts);
    json auto_model = nullptr;
    if (classification) {
        auto id = ai::ModelRegistry::recommend_for_document(analysis.recommended_default_mode, classification->type);
        auto_model = {{"id", id}, {"name", short_model_name(e.ai().models(), id)}, {"type", classification->type}};
    }
    json out = {{"analysis", analysis},
                {"classification", classification ? json(*classification) : json(nullptr)},
                {"autoModel", std::move(auto_model)}};
    e.session().set_profile(hash, out["analysis"], out["classification"]);
    return out;
}

}  // namespace

void register_panel_document_commands(Engine& e) {
    auto& c = e.commands();

    // {fileHash} → {chunkCount, totalTokens, pageSources: {"<page>": "ocr"|"mixed"|"form"},
    // scannedPages, ocrPageCount, page1HasText, summary (cached) | null, visionModel}
    c.add("panel.status", [&e](const json& a) { return status(e, text_arg(a, "fileHash")); });

    // {fileHash} → {analysis | null, classification | null, autoModel: {id, name, type} | null}:
    // the profile of the open document, its classification asked for (kept for 24 hours) when
    // none is kept; the session record takes both.
    c.add("panel.profile", [&e](const json& a) { return profile(e, text_arg(a, "fileHash")); });

    // {fileHash, model?, useSanitized?} → {summary}, kept in the text cache. Failures carry the
    // raw texts the panel classifies.
    c.add("panel.summary", [&e](const json& a) {
        ai::SummaryRequest request{text_arg(a, "fileHash"), text_arg(a, "model", "")};
        if (request.model.empty()) request.model = e.ai().models().initial_model();
        request.sanitizedChunks = sanitized_replacement(e, request.fileHash, request.model, flag_arg(a, "useSanitized", false));
        auto summary = ai::generate_summary(e.ai().client(), e.ai_limiter(), request,
                                            document_text(e, request.fileHash).chunks);
        text::TextCache(e.storage().databases(), e.storage().passphrases()).cacheSummary(request.fileHash, summary);
        return json{{"summary", summary}};
    });
}

}  // namespace kelvra::host_bridge
