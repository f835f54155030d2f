// text.*: page texts from the text cache and phrase search over the full-text index.
// search.*: the search views' searches and where their hits sit on the page.
#include <nlohmann/json.hpp>

#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "core/user_error.h"
#include "text/page_search.h"
#include "viewing/document_registry.h"
#include "storage/storage.h"
#include "text/database_index_store.h"
#include "text/document_index.h"
#include "text/search_index.h"
#include "text/text_cache.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

text::TextCache text_cache(Engine& e) { return text::TextCache(e.storage().databases(), e.storage().passphrases()); }

// Reads [[start, end], …] character ranges; a range must not run backwards.
std::vector<std::pair<int, int>> ranges_arg(const json& a) {
    std::vector<std::pair<int, int>> ranges;
    for (const json& item : array_arg(a, "ranges")) {
        if (!item.is_array() || item.size() != 2) invalid_argument("ranges");
        auto bounds = int_items(item, "ranges");
        if (bounds[0] < 0 || bounds[1] < bounds[0]) invalid_argument("ranges");
        ranges.emplace_back(bounds[0], bounds[1]);
    }
    return ranges;
}

void register_search_commands(Engine& e) {
    auto& c = e.commands();
    // {fileHash, query} → {indexed, results}: the index is built from the cached page texts when
    // the document has none yet; without one, every occurrence in the cached texts.
    c.add("search.find", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        auto query = text_arg(a, "query");
        text::DatabaseIndexStore index(e.storage().databases());
        auto cache = text_cache(e);
        auto found = text::search_document(index, cache, hash, query);
        return json{{"indexed", found.indexed}, {"results", found.hits}};
    });
    // {docId, query, matchCase} → {results}: search in the open PDF's own text, for a document
    // that has no identity to index under.
    c.add("search.direct", [&e](const json& a) {
        auto doc = e.documents().get(text_arg(a, "docId"));
        auto query = text_arg(a, "query");
        bool match_case = flag_arg(a, "matchCase", false);
        auto lease = doc->pool->acquire();
        try {
            return json{{"results", text::direct_search(*lease, query, match_case)}};
        } catch (const std::exception& ex) {
            throw UserError(std::string("Failed to search PDF: ") + ex.what());
        }
    });
    // {docId, page, ranges: [[charStart, charEnd], …]} → {boxes: [[quad, …], …]}: for each range
    // of the page's cached text, the quads its characters cover, in the frame of document.pageRuns.
    c.add("search.highlights", [&e](const json& a) {
        auto doc = e.documents().get(text_arg(a, "docId"));
        int page = int_arg(a, "page");
        auto ranges = ranges_arg(a);
        auto lease = doc->pool->acquire();
        if (page < 1 || page > lease->page_count()) throw UserError("Page out of range");
        pdf::PdfPage p(*lease, page - 1);
        const auto runs = pdf::view_text_runs(p, pdf::RunDetail::GlyphBoxes);
        return json{{"boxes", text::hit_boxes(runs, ranges)}};
    });
}

}  // namespace

void register_text_commands(Engine& e) {
    auto& c = e.commands();
    // {fileHash, page} → {text}: the cached text of one page; null when the document or the page
    // has none cached.
    c.add("text.pageText", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        int page = int_arg(a, "page");
        auto doc = text_cache(e).getCachedDocument(hash);
        if (doc && doc->pageTexts)
            for (const auto& p : *doc->pageTexts)
                if (p.pageNumber == page) return json{{"text", p.content}};
        return json{{"text", nullptr}};
    });
    // {fileHash, query} → {indexed, matches}: builds the index from the cached page texts when the
    // document has none; `indexed` false when there is nothing to index.
    c.add("text.searchPhrase", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        auto query = text_arg(a, "query");
        text::DatabaseIndexStore index(e.storage().databases());
        auto cache = text_cache(e);
        if (!text::ensure_document_indexed(index, cache, hash)) return json{{"indexed", false}, {"matches", json::array()}};
        return json{{"indexed", true}, {"matches", text::searchPhrase(index, hash, query)}};
    });
    // {fileHash, query, limit?} → {pages: [{pageNumber, text, score}]}
    c.add("text.rankPages", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        auto query = text_arg(a, "query");
        int limit = int_arg(a, "limit", 5);
        text::DatabaseIndexStore index(e.storage().databases());
        return json{{"pages", text::rankPagesByTokens(index, hash, query, limit)}};
    });
    register_search_commands(e);
}

}  // namespace kelvra::host_bridge
