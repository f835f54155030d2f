#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The full-text index: an inverted index of page tokens with their offsets. Offsets count
// UTF-16 code units of the lower-cased page text (the unit of the view's strings), end exclusive.
namespace kelvra::text {

struct TokenPosition {
    int pageNumber = 0;
    int tokenIndex = 0;  // position in the page's tokens
    int charStart = 0;
    int charEnd = 0;
    bool operator==(const TokenPosition&) const = default;
};

struct PageIndexRecord {
    std::string fileHash;
    int pageNumber = 0;
    std::vector<std::string> tokens;  // the page's lower-case tokens in order
    std::string text;                 // the page text
    std::int64_t indexedAt = 0;       // milliseconds since the epoch
};

struct TokenRecord {
    std::string fileHash;
    std::string token;
    std::vector<TokenPosition> positions;
};

struct PhraseMatch {
    int pageNumber = 0;
    int tokenIndex = 0;
    int charStart = 0;
    int charEnd = 0;
    std::string context;  // the page text from 100 characters before the match to 100 after
    std::vector<std::string> matchedTokens;
};

struct RankedPage {
    int pageNumber = 0;
    std::string text;
    int score = 0;
};

// Where page and token records live: in memory (MemoryIndexStore) or in "pdf-search-index"
// (DatabaseIndexStore).
class IndexStore {
public:
    virtual ~IndexStore() = default;
    virtual void putPage(const PageIndexRecord& record) = 0;  // replaces the page's record
    virtual std::optional<PageIndexRecord> getPage(const std::string& fileHash, int pageNumber) = 0;
    // The page record's text alone (what a phrase search reads of a page).
    virtual std::optional<std::string> getPageText(const std::string& fileHash, int pageNumber) {
        auto page = getPage(fileHash, pageNumber);
        return page ? std::optional<std::string>(std::move(page->text)) : std::nullopt;
    }
    virtual void putToken(const TokenRecord& record) = 0;  // replaces the token's record
    virtual std::optional<TokenRecord> getToken(const std::string& fileHash, const std::string& token) = 0;
    virtual bool hasPages(const std::string& fileHash) = 0;
    // Runs one index operation (indexPage, searchPhrase, …): the database store runs it as one
    // transaction.
    virtual void operation(const std::function<void()>& work) { work(); }
};

// The index kept in memory (the command-line search, tests of the index logic).
class MemoryIndexStore : public IndexStore {
public:
    void putPage(const PageIndexRecord& record) override;
    std::optional<PageIndexRecord> getPage(const std::string& fileHash, int pageNumber) override;
    void putToken(const TokenRecord& record) override;
    std::optional<TokenRecord> getToken(const std::string& fileHash, const std::string& token) override;
    bool hasPages(const std::string& fileHash) override;

private:
    std::map<std::pair<std::string, int>, PageIndexRecord> pages_;
    std::map<std::pair<std::string, std::string>, TokenRecord> tokens_;
};

// Indexes one page: writes its record and replaces its positions in every token it holds.
void indexPage(IndexStore& store, const std::string& fileHash, int pageNumber, const std::string& text);
// Indexes the pages together: one transaction, one read and one write per token.
void indexDocument(IndexStore& store, const std::string& fileHash,
                   const std::vector<std::pair<int, std::string>>& pages);
// Every place where the query's tokens follow each other on a page, by page then offset.
std::vector<PhraseMatch> searchPhrase(IndexStore& store, const std::string& fileHash, const std::string& query);
// The pages with the most positions of the query's tokens (ties keep first-counted order).
std::vector<RankedPage> rankPagesByTokens(IndexStore& store, const std::string& fileHash,
                                          const std::string& query, int limit = 5);
bool isDocumentIndexed(IndexStore& store, const std::string& fileHash);

void to_json(nlohmann::json& j, const PhraseMatch& m);
void to_json(nlohmann::json& j, const RankedPage& p);
void to_json(nlohmann::json& j, const TokenPosition& p);
void from_json(const nlohmann::json& j, TokenPosition& p);

}  // namespace kelvra::text
