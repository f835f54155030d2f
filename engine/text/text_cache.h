#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/clock.h"
#include "text/page_text.h"

namespace kelvra::storage {
class Databases;
class Passphrases;
}  // namespace kelvra::storage

namespace kelvra::text {

// The document classification kept with the cached text.
struct Classification {
    std::string type;
    double confidence = 0;
    std::string reasoning;
    std::int64_t cachedAt = 0;  // milliseconds
};

// A "documents" record of "pdf-text-cache", decrypted. A field is absent when the record has
// none, and the content fields are all absent when the record no longer decrypts (the automatic
// passphrase was replaced).
struct CachedDocument {
    std::int64_t id = 0;
    std::string fileHash;
    std::int64_t lastModified = 0;
    std::optional<std::vector<PageText>> pageTexts;
    std::optional<std::vector<TextChunk>> textChunks;
    std::optional<nlohmann::json> smartChunks;
    std::optional<Classification> classification;
    std::optional<std::string> summary;

    // Whether the record holds usable text: page texts that decrypted and are not empty (a
    // record created by cacheClassification alone holds none). Anything else is a cache miss,
    // to be replaced by a fresh extraction.
    bool has_text() const { return pageTexts && !pageTexts->empty(); }
};

struct TextCacheStats {
    std::size_t documentCount = 0;
    std::size_t embeddingCount = 0;
    std::size_t totalSize = 0;  // the JSON text length of every record of both stores
};

// `textCache`: extracted page texts and chunks, summary and classification per document, in the
// "documents" and "embeddings" stores of "pdf-text-cache", everything but `fileHash`,
// `lastModified` and `id` encrypted with the automatic passphrase. Stateless apart from the
// database's cached connection, so instances over the same Databases are interchangeable.
class TextCache {
public:
    TextCache(storage::Databases& dbs, storage::Passphrases& passphrases, storage::Clock clock = storage::system_now_ms);

    // Replaces the document's record with one holding only these texts (summary, classification
    // and smart chunks are dropped).
    void cacheDocumentText(const std::string& fileHash, const std::vector<PageText>& pageTexts,
                           const std::vector<TextChunk>& textChunks);
    std::optional<CachedDocument> getCachedDocument(const std::string& fileHash);
    // Stores the summary in the document's record, if it has one.
    void cacheSummary(const std::string& fileHash, const std::string& summary);
    std::optional<std::string> getCachedSummary(const std::string& fileHash);
    // Stores the classification stamped now (creating a record without text when there is none).
    void cacheClassification(const std::string& fileHash, const Classification& classification);
    // The classification unless absent or older than `max_age_ms`.
    std::optional<Classification> getCachedClassification(const std::string& fileHash,
                                                          std::int64_t max_age_ms = 24LL * 60 * 60 * 1000);
    // One document's records (document and embeddings), or everything.
    void clearCache(const std::optional<std::string>& fileHash = std::nullopt);
    TextCacheStats getCacheStats();
    void resetConnection();

private:
    // Changes the document's record (none: nothing there) in place; returns its lastModified.
    using Change = std::function<std::int64_t(std::optional<CachedDocument>&)>;

    nlohmann::json envelope_of(const nlohmann::json& content);
    CachedDocument decode(const nlohmann::json& record);
    // The record (without id) that `change` makes of `record`; nothing when it leaves none.
    std::optional<nlohmann::json> merged(const std::optional<nlohmann::json>& record, const std::string& fileHash,
                                         const Change& change);
    // Read-modify-write of the document's record: two writers never trip the unique "fileHash"
    // index, and the later one builds on what the earlier one wrote.
    void update(const std::string& fileHash, const Change& change);

    storage::Databases& dbs_;
    storage::Passphrases& passphrases_;
    storage::Clock clock_;
};

}  // namespace kelvra::text
