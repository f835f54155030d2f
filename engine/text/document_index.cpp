/*
 * Ties the search index to the page texts: it builds a missing index from the cache and renews an
 * existing one from new texts. Both paths hand indexDocument the whole list of page numbers and
 * texts.
 */
#include "text/document_index.h"

#include "core/log.h"
#include "text/search_index.h"
#include "text/text_cache.h"

namespace kelvra::text {

bool ensure_document_indexed(IndexStore& index, TextCache& cache, const std::string& fileHash) {
    if (isDocumentIndexed(index, fileHash)) return true;
    auto doc = cache.getCachedDocument(fileHash);
    if (!doc || !doc->has_text()) {
        core::log_tagged("search", "No cached text available for search indexing");
        return false;
    }
    std::vector<std::pair<int, std::string>> pages;
    // Dereferencing pageTexts relies on the has_text() check above.
    for (const auto& p : *doc->pageTexts) pages.emplace_back(p.pageNumber, p.content);
    indexDocument(index, fileHash, pages);
    return true;
}

void refresh_document_index(IndexStore& index, const std::string& fileHash, const std::vector<PageText>& pages) {
    if (!isDocumentIndexed(index, fileHash)) return;
    std::vector<std::pair<int, std::string>> texts;
    for (const auto& p : pages) texts.emplace_back(p.pageNumber, p.content);
    indexDocument(index, fileHash, texts);
}

}  // namespace kelvra::text
