#pragma once
#include <memory>

#include "storage/clock.h"
#include "text/search_index.h"

namespace kelvra::storage {
class Database;
class Databases;
}  // namespace kelvra::storage

namespace kelvra::text {

// The full-text index in the local database "pdf-search-index" (records in clear), through the
// engine's one cached connection to it (opening a connection per search cost more than the
// search). Each index operation is one transaction, which holds the connection's lock, so
// operations from several threads take turns. Use one instance per caller thread.
class DatabaseIndexStore : public IndexStore {
public:
    explicit DatabaseIndexStore(storage::Databases& dbs);
    ~DatabaseIndexStore() override;

    void putPage(const PageIndexRecord& record) override;
    std::optional<PageIndexRecord> getPage(const std::string& fileHash, int pageNumber) override;
    std::optional<std::string> getPageText(const std::string& fileHash, int pageNumber) override;
    void putToken(const TokenRecord& record) override;
    std::optional<TokenRecord> getToken(const std::string& fileHash, const std::string& token) override;
    bool hasPages(const std::string& fileHash) override;
    void operation(const std::function<void()>& work) override;

private:
    std::shared_ptr<storage::Database> connection();
    storage::Databases& dbs_;
    std::shared_ptr<storage::Database> db_;  // while an operation runs
};

}  // namespace kelvra::text
