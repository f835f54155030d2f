// text.*: page texts from the text cache and phrase search over the full-text index.
#include <nlohmann/json.hpp>

#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "storage/storage.h"
#include "text/database_index_store.h"
#include "text/document_index.h"
#include "text/search_index.h"
#include "text/text_cache.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

text::TextCache text_cache(Engine& e) { return text::TextCache(e.storage().databases(), e.storage().passphrases()); }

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
}

}  // namespace kelvra::host_bridge
