#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::storage {

class Databases;

// Record access to the full-text index ("pdf-search-index"): page records keyed by
// [fileHash, pageNumber] and token records keyed by [fileHash, token], in clear. Every operation
// opens its own connection and closes it after. Tokenising and searching live with the text code.
class SearchIndexStore {
public:
    explicit SearchIndexStore(Databases& dbs) : dbs_(dbs) {}

    void putPage(const nlohmann::json& page_record);
    std::optional<nlohmann::json> getPage(const std::string& fileHash, int pageNumber);
    std::optional<nlohmann::json> getToken(const std::string& fileHash, const std::string& token);
    // Writes the token records together (one transaction).
    void putTokens(const std::vector<nlohmann::json>& token_records);
    bool isDocumentIndexed(const std::string& fileHash);
    // Removes the document's page and token records; returns how many.
    std::size_t deleteDocument(const std::string& fileHash);

private:
    Databases& dbs_;
};

}  // namespace kelvra::storage
