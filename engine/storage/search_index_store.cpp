/*
 * Keeps a document's search index in two stores, page records and token records, whose composite
 * keys both begin with the file hash; the "fileHash" index finds a document's records again for
 * the indexed check and for deletion.
 */
#include "storage/search_index_store.h"

#include <nlohmann/json.hpp>

#include "storage/databases.h"
#include "storage/schemas.h"

namespace kelvra::storage {

using nlohmann::json;

void SearchIndexStore::putPage(const json& page_record) {
    dbs_.open_fresh(schemas::searchIndex())->store("pageIndexes").put(page_record);
}

std::optional<json> SearchIndexStore::getPage(const std::string& fileHash, int pageNumber) {
    return dbs_.open_fresh(schemas::searchIndex())->store("pageIndexes").get(json::array({fileHash, pageNumber}));
}

std::optional<json> SearchIndexStore::getToken(const std::string& fileHash, const std::string& token) {
    return dbs_.open_fresh(schemas::searchIndex())->store("tokenIndex").get(json::array({fileHash, token}));
}

void SearchIndexStore::putTokens(const std::vector<json>& token_records) {
    // The connection is held in a local because the transaction and every put inside it must run
    // on the same one.
    auto db = dbs_.open_fresh(schemas::searchIndex());
    auto tokens = db->store("tokenIndex");
    db->transaction([&] {
        for (const auto& r : token_records) tokens.put(r);
    });
}

// Looks at page records alone: one is enough for true, and token records without a page count as
// not indexed.
bool SearchIndexStore::isDocumentIndexed(const std::string& fileHash) {
    return dbs_.open_fresh(schemas::searchIndex())->store("pageIndexes").countByIndex("fileHash", fileHash) > 0;
}

std::size_t SearchIndexStore::deleteDocument(const std::string& fileHash) {
    auto db = dbs_.open_fresh(schemas::searchIndex());
    return db->transaction([&] {
        return db->store("pageIndexes").removeByIndex("fileHash", fileHash) +
               db->store("tokenIndex").removeByIndex("fileHash", fileHash);
    });
}

}  // namespace kelvra::storage
