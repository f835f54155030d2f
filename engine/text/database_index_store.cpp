/*
 * Maps the page and token records of the full-text index to JSON records in two stores of the
 * search database. A call made inside operation() uses the connection held in db_ and so belongs
 * to that transaction; a call outside fetches the cached connection for itself. A record that is
 * absent comes back as nullopt.
 */
#include "text/database_index_store.h"

#include <nlohmann/json.hpp>

#include "storage/databases.h"
#include "storage/schemas.h"

namespace kelvra::text {

using nlohmann::json;

namespace {
constexpr const char* kPages = "pageIndexes";
constexpr const char* kTokens = "tokenIndex";
}  // namespace

DatabaseIndexStore::DatabaseIndexStore(storage::Databases& dbs) : dbs_(dbs) {}
DatabaseIndexStore::~DatabaseIndexStore() = default;

std::shared_ptr<storage::Database> DatabaseIndexStore::connection() {
    return db_ ? db_ : dbs_.cached(storage::schemas::searchIndex());
}

// Keeps the connection in db_ while work runs, so that the puts and gets made by work join one
// transaction. Nothing locks db_ itself, so two threads must not share an instance.
void DatabaseIndexStore::operation(const std::function<void()>& work) {
    // A nested call joins the outer transaction, and an exception from it travels on to the outer
    // call.
    if (db_) {  // already inside one
        work();
        return;
    }
    db_ = dbs_.cached(storage::schemas::searchIndex());
    try {
        db_->transaction([&] { work(); });
    } catch (...) {
        // db_ must be cleared on failure too, or the next operation would take itself for a nested
        // one and run without a transaction.
        db_.reset();
        throw;
    }
    db_.reset();  // the last reference: the connection closes
}

void DatabaseIndexStore::putPage(const PageIndexRecord& r) {
    connection()->store(kPages).put({{"fileHash", r.fileHash},
                                     {"pageNumber", r.pageNumber},
                                     {"tokens", r.tokens},
                                     {"text", r.text},
                                     {"indexedAt", storage::iso_time(r.indexedAt)}});
}

std::optional<PageIndexRecord> DatabaseIndexStore::getPage(const std::string& fileHash, int pageNumber) {
    // The key is the pair in this order, document hash then page number; getPageText builds the
    // same one.
    auto j = connection()->store(kPages).get(json::array({fileHash, pageNumber}));
    if (!j) return std::nullopt;
    PageIndexRecord r;
    // Hash and page number are taken from the arguments. The stored indexedAt is not read back.
    r.fileHash = fileHash;
    r.pageNumber = pageNumber;
    // Moved out of the parsed record: a page's text and tokens are most of what a search reads.
    if (auto t = j->find("tokens"); t != j->end() && t->is_array()) {
        r.tokens.reserve(t->size());
        for (auto& token : *t)
            if (token.is_string()) r.tokens.push_back(std::move(token.get_ref<std::string&>()));
    }
    if (auto t = j->find("text"); t != j->end() && t->is_string()) r.text = std::move(t->get_ref<std::string&>());
    return r;
}

std::optional<std::string> DatabaseIndexStore::getPageText(const std::string& fileHash, int pageNumber) {
    // Only the text field is read out of the record (its token list is as long again).
    auto fields = connection()->store(kPages).get_fields(json::array({fileHash, pageNumber}), {"text"});
    if (!fields) return std::nullopt;
    auto t = fields->find("text");
    // An empty string means the record exists but has no usable text; nullopt means there is no
    // record.
    if (t == fields->end() || !t->is_string()) return std::string();
    return std::move(t->get_ref<std::string&>());
}

void DatabaseIndexStore::putToken(const TokenRecord& r) {
    connection()->store(kTokens).put({{"fileHash", r.fileHash}, {"token", r.token}, {"positions", r.positions}});
}

std::optional<TokenRecord> DatabaseIndexStore::getToken(const std::string& fileHash, const std::string& token) {
    auto j = connection()->store(kTokens).get(json::array({fileHash, token}));
    if (!j) return std::nullopt;
    TokenRecord r{fileHash, token, {}};
    // Entries that are not objects are skipped, so a token can come back with no positions.
    if (auto p = j->find("positions"); p != j->end() && p->is_array())
        for (const auto& pos : *p)
            if (pos.is_object()) r.positions.push_back(pos.get<TokenPosition>());
    return r;
}

// One page record is enough for true; it does not show that every page was indexed.
bool DatabaseIndexStore::hasPages(const std::string& fileHash) {
    return connection()->store(kPages).countByIndex("fileHash", fileHash) > 0;
}

}  // namespace kelvra::text
