/*
 * Keeps one record per document hash in the "documents" store, with the content fields sealed in
 * an envelope under "_enc" while the hash, the modification time and the id stay readable. Reads
 * go through decode. The summary and classification setters go through update, which lets a Change
 * edit the decoded document and writes the result back; cacheDocumentText replaces the record
 * outright. Encryption is done ahead of the transaction where possible, because a key derivation
 * under the write lock would hold up other writers. The "embeddings" store is only cleared and
 * counted here.
 */
#include "text/text_cache.h"

#include <cstdint>

#include "core/json_text.h"
#include "core/log.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/passphrases.h"
#include "storage/schemas.h"

namespace kelvra::text {

using nlohmann::json;

namespace {

constexpr const char* kTag = "textCache";
constexpr const char* kDocuments = "documents";
constexpr const char* kEmbeddings = "embeddings";

// Records come from disk and may be damaged: a field of the wrong type or out of range reads as
// absent (0 or empty), never as an exception or an out-of-range conversion.
std::int64_t number_or_zero(const json& j, const char* key) {
    // find on a JSON value that is not an object gives end(), so such a value reads as 0 too.
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number_unsigned()) {  // before is_number_integer, which also holds for these
        const auto v = it->get<std::uint64_t>();
        // Without the test, 18446744073709551615 would come out of the cast as -1.
        return v > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // A fraction is truncated, so 1700.9 reads as 1700. The bounds are tested before the cast
        // because converting a double outside the target's range is undefined; NaN fails both
        // tests and gives 0.
        const double v = it->get<double>();
        // 2^63 is exact as a double; everything below it converts.
        return v > -9.2233720368547758e18 && v < 9.2233720368547758e18 ? static_cast<std::int64_t>(v) : 0;
    }
    return 0;
}

json classification_json(const Classification& c) {
    return {{"type", c.type}, {"confidence", c.confidence}, {"reasoning", c.reasoning}, {"cachedAt", c.cachedAt}};
}

// Only a value that is not an object makes the classification absent. Inside an object a missing
// or non-numeric confidence stays 0.
std::optional<Classification> classification_of(const json& j) {
    if (!j.is_object()) return std::nullopt;
    Classification c;
    c.type = core::string_member(j, "type");
    if (auto it = j.find("confidence"); it != j.end() && it->is_number()) c.confidence = it->get<double>();
    c.reasoning = core::string_member(j, "reasoning");
    c.cachedAt = number_or_zero(j, "cachedAt");
    return c;
}

// The content fields of a document, as the envelope holds them: only those present.
json content_of(const CachedDocument& d) {
    // Absent fields are left out rather than written as null, so decode returns them as absent
    // again, while an empty list stays an empty list.
    json content = json::object();
    if (d.pageTexts) content["pageTexts"] = *d.pageTexts;
    if (d.textChunks) content["textChunks"] = *d.textChunks;
    if (d.smartChunks) content["smartChunks"] = *d.smartChunks;
    if (d.classification) content["classification"] = classification_json(*d.classification);
    if (d.summary) content["summary"] = *d.summary;
    return content;
}

// One element that does not convert makes the whole list absent, so a caller does not get a list
// with pages silently left out.
template <typename T>
std::optional<std::vector<T>> list_of(const json& content, const char* key) {
    auto it = content.find(key);
    if (it == content.end() || !it->is_array()) return std::nullopt;
    try {
        return it->get<std::vector<T>>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

TextCache::TextCache(storage::Databases& dbs, storage::Passphrases& passphrases, storage::Clock clock)
    : dbs_(dbs), passphrases_(passphrases), clock_(std::move(clock)) {}

// The content is sealed as one string, so changing a single field means decrypting and encrypting
// all of it; update exists for that.
json TextCache::envelope_of(const json& content) {
    return storage::encryptString(content.dump(), passphrases_.auto_sealing()).to_json();
}

// Fills the id, hash and time from the record itself before touching the envelope, so they are
// there even when decryption fails.
CachedDocument TextCache::decode(const json& record) {
    CachedDocument d;
    d.id = number_or_zero(record, "id");
    d.fileHash = record.value("fileHash", std::string());
    d.lastModified = number_or_zero(record, "lastModified");
    // Declared outside the block below because content may still point at it after that block
    // ends.
    json decrypted;
    const json* content = &record;  // an older plaintext record holds its fields in clear
    if (auto enc = record.find("_enc"); enc != record.end() && storage::isEncryptedEnvelope(*enc)) {
        try {
            decrypted = json::parse(storage::decryptString(*enc, passphrases_.getOrCreateAutoPassphrase()));
            content = &decrypted;
        } catch (const std::exception& e) {
            core::log_warn(kTag, std::string("Failed to decrypt cached document: ") + e.what());
            return d;  // the record as stored: no content fields
        }
    }
    // Decrypted text can be valid JSON without being an object.
    if (!content->is_object()) return d;
    d.pageTexts = list_of<PageText>(*content, "pageTexts");
    d.textChunks = list_of<TextChunk>(*content, "textChunks");
    if (auto it = content->find("smartChunks"); it != content->end() && !it->is_null()) d.smartChunks = *it;
    if (auto it = content->find("classification"); it != content->end()) d.classification = classification_of(*it);
    if (auto it = content->find("summary"); it != content->end() && it->is_string()) d.summary = it->get<std::string>();
    return d;
}

// The change receives the decoded document, or nothing when there is no record, and may create
// one. The result is rebuilt from the CachedDocument alone, so content that decode could not read
// is not carried over, and an older plaintext record comes back encrypted.
std::optional<json> TextCache::merged(const std::optional<json>& record, const std::string& fileHash,
                                      const Change& change) {
    std::optional<CachedDocument> d;
    if (record) {
        d = decode(*record);
        d->fileHash = fileHash;
    }
    auto lastModified = change(d);
    if (!d) return std::nullopt;
    json replacement = {{"fileHash", fileHash}, {"lastModified", lastModified}, {"_enc", envelope_of(content_of(*d))}};
    return replacement;
}

// The change may run twice, once on the record read outside the lock and once more if that record
// has changed since. It must therefore work from the document it is given and not accumulate
// anything between calls.
void TextCache::update(const std::string& fileHash, const Change& change) {
    auto db = dbs_.cached(storage::schemas::textCache());
    auto docs = db->store(kDocuments);
    // Decrypting and encrypting (a key derivation each when the key is not kept) happen before the
    // write lock is taken.
    auto read = docs.getByIndex("fileHash", fileHash);
    auto replacement = merged(read, fileHash, change);
    db->transaction([&] {
        // The record as it is now: another writer may have replaced or created it meanwhile. Then
        // the change is merged again, under the lock, into what that writer left.
        auto current = docs.getByIndex("fileHash", fileHash);
        // Compares the whole JSON values. If writers A and B read the same record and A stores a
        // summary first, B finds a different record here and applies its classification to A's
        // version, so both survive.
        if (current != read) replacement = merged(current, fileHash, change);
        if (!replacement) return;
        // With the existing id, put replaces that record; without it the write would be a second
        // record for the same unique hash.
        if (current) (*replacement)["id"] = current->at("id");
        docs.put(std::move(*replacement));
    });
}

void TextCache::cacheDocumentText(const std::string& fileHash, const std::vector<PageText>& pageTexts,
                                  const std::vector<TextChunk>& textChunks) {
    json env = envelope_of({{"pageTexts", pageTexts}, {"textChunks", textChunks}});  // slow: outside the transaction
    auto db = dbs_.cached(storage::schemas::textCache());
    db->transaction([&] {
        auto docs = db->store(kDocuments);
        // Removing and adding in one transaction frees the unique hash before it is used again.
        docs.removeByIndex("fileHash", fileHash);
        docs.add({{"fileHash", fileHash}, {"lastModified", clock_()}, {"_enc", std::move(env)}});
    });
}

std::optional<CachedDocument> TextCache::getCachedDocument(const std::string& fileHash) {
    auto record = dbs_.cached(storage::schemas::textCache())->store(kDocuments).getByIndex("fileHash", fileHash);
    if (!record) return std::nullopt;
    return decode(*record);
}

void TextCache::cacheSummary(const std::string& fileHash, const std::string& summary) {
    // With no record d stays empty, merged returns nothing and nothing is written; the 0 is then
    // unused. An existing record keeps its lastModified.
    update(fileHash, [&](std::optional<CachedDocument>& d) {
        if (d) d->summary = summary;
        return d ? d->lastModified : 0;
    });
}

std::optional<std::string> TextCache::getCachedSummary(const std::string& fileHash) {
    auto d = getCachedDocument(fileHash);
    return d ? d->summary : std::nullopt;
}

void TextCache::cacheClassification(const std::string& fileHash, const Classification& classification) {
    // Read once, so lastModified and cachedAt agree and a repeated change gives the same stamp.
    // The caller's own cachedAt is overwritten.
    const std::int64_t now = clock_();
    update(fileHash, [&](std::optional<CachedDocument>& d) {
        if (!d) {
            // A record without text for the classification alone.
            d.emplace();
            d->fileHash = fileHash;
            d->pageTexts.emplace();
            d->textChunks.emplace();
        }
        d->classification = classification;
        d->classification->cachedAt = now;
        return now;
    });
}

// A stamp exactly at the limit still counts. With the clock at 100000000 and an age of 86400000
// the cutoff is 13600000, so that stamp is returned and 13599999 is not.
std::optional<Classification> TextCache::getCachedClassification(const std::string& fileHash, std::int64_t max_age_ms) {
    auto d = getCachedDocument(fileHash);
    if (!d || !d->classification) return std::nullopt;
    // Not `now - cachedAt`: a damaged stamp far in the past would overflow it.
    if (d->classification->cachedAt < clock_() - max_age_ms) return std::nullopt;
    return d->classification;
}

void TextCache::clearCache(const std::optional<std::string>& fileHash) {
    auto db = dbs_.cached(storage::schemas::textCache());
    // One transaction covers both stores, so embeddings are not left behind without their document
    // if a step fails.
    db->transaction([&] {
        if (fileHash) {
            db->store(kDocuments).removeByIndex("fileHash", *fileHash);
            db->store(kEmbeddings).removeByIndex("fileHash", *fileHash);
        } else {
            db->store(kDocuments).clear();
            db->store(kEmbeddings).clear();
        }
    });
}

TextCacheStats TextCache::getCacheStats() {
    auto db = dbs_.cached(storage::schemas::textCache());
    TextCacheStats stats;
    // Nothing is decoded here, so a record that no longer decrypts is counted as well.
    for (const auto& d : db->store(kDocuments).digest({})) {
        ++stats.documentCount;
        stats.totalSize += d.jsonLength;
    }
    for (const auto& d : db->store(kEmbeddings).digest({})) {
        ++stats.embeddingCount;
        stats.totalSize += d.jsonLength;
    }
    return stats;
}

void TextCache::resetConnection() { dbs_.resetConnection("pdf-text-cache"); }

}  // namespace kelvra::text
