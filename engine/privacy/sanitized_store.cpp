/*
 * Stores and reads back the sanitised copy of a document, keyed by its file hash. Both public
 * writers fill a SanitizedDocument and hand it to write(), which stamps it, seals the content
 * fields and swaps it in for the old record. Reads go the other way: an index lookup, then
 * decode(), which opens the envelope and lets read_content() fill the struct. isSanitized() and
 * getSanitizedChunks() are built on getSanitizedDocument(), so they share its view of what counts
 * as present.
 */
#include "privacy/sanitized_store.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "storage/database.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/passphrases.h"
#include "storage/schemas.h"

namespace kelvra::privacy {

using nlohmann::json;

namespace {

constexpr const char* kTag = "sanitizedTextCache";
constexpr const char* kStore = "sanitized-documents";

// The sealed part of a record.
json content_json(const SanitizedDocument& doc) {
    // Picks from to_json so the sealed keys keep the shape that file uses. A new content field has
    // to be added here and in read_content, or it is lost on the way through the store.
    json all = to_json(doc);
    return {{"riskLevel", all["riskLevel"]},
            {"entities", all["entities"]},
            {"sanitizedChunks", all["sanitizedChunks"]},
            {"excludedEntities", all["excludedEntities"]}};
}

// Missing keys leave the defaults in `doc`, and list elements of the wrong type are skipped. A
// chunk without a page number is put on page 1.
void read_content(const json& content, SanitizedDocument& doc) {
    if (!content.is_object()) return;
    doc.riskLevel = content.value("riskLevel", std::string("none"));
    // The list is wrapped in an object again because the parser takes a whole scan result. Only
    // its entities are taken over, so the risk level read above stays.
    if (auto it = content.find("entities"); it != content.end() && it->is_array())
        doc.entities = scan_result_from_json(json{{"entities", *it}}).entities;
    if (auto it = content.find("sanitizedChunks"); it != content.end() && it->is_array())
        for (const json& c : *it)
            if (c.is_object() && c.contains("text") && c["text"].is_string())
                doc.sanitizedChunks.push_back({c["text"].get<std::string>(), c.value("page", 1)});
    if (auto it = content.find("excludedEntities"); it != content.end() && it->is_array())
        for (const json& v : *it)
            if (v.is_string()) doc.excludedEntities.push_back(v.get<std::string>());
}

std::optional<SanitizedDocument> decode(const json& record, const std::string& passphrase) {
    SanitizedDocument doc;
    doc.id = record.value("id", std::int64_t{0});
    doc.fileHash = record.value("fileHash", std::string());
    doc.sanitizedAt = record.value("sanitizedAt", std::int64_t{0});
    doc.pdfRedacted = record.value("pdfRedacted", false);
    auto enc = record.find("_enc");
    // A plain record holds the content fields at its top level, so the record itself is passed as
    // the content and no passphrase is used.
    if (enc == record.end() || !storage::isEncryptedEnvelope(*enc)) {
        read_content(record, doc);
        return doc;
    }
    // Decryption and JSON parsing share one handler: text that opens but does not parse also makes
    // the record read as absent.
    try {
        read_content(json::parse(storage::decryptString(*enc, passphrase)), doc);
        return doc;
    } catch (const std::exception& e) {
        core::log_warn(kTag, std::string("Failed to decrypt sanitized document: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace

SanitizedTextCache::SanitizedTextCache(storage::Databases& dbs, storage::Passphrases& passphrases, storage::Clock clock)
    : dbs_(dbs), passphrases_(passphrases), clock_(std::move(clock)) {}

std::optional<SanitizedDocument> SanitizedTextCache::getSanitizedDocument(const std::string& fileHash) {
    auto record = dbs_.cached(storage::schemas::sanitizedCache())->store(kStore).getByIndex("fileHash", fileHash);
    if (!record) return std::nullopt;
    return decode(*record, passphrases_.auto_passphrase_for_reading());
}

// Decodes the whole record instead of only checking the index, so the answer agrees with what
// getSanitizedDocument() can deliver.
bool SanitizedTextCache::isSanitized(const std::string& fileHash) { return getSanitizedDocument(fileHash).has_value(); }

std::optional<std::vector<ai::ContextChunk>> SanitizedTextCache::getSanitizedChunks(const std::string& fileHash) {
    auto doc = getSanitizedDocument(fileHash);
    if (!doc) return std::nullopt;
    // A record left by markPdfRedacted() gives an empty list here, which differs from nullopt, the
    // answer when there is no readable record.
    return std::move(doc->sanitizedChunks);
}

SanitizedDocument SanitizedTextCache::write(const std::string& fileHash, SanitizedDocument doc) {
    // The passphrase is fetched and the content sealed before the transaction starts, so an
    // exception from either leaves the old record in place.
    auto sealing = passphrases_.auto_sealing();
    doc.fileHash = fileHash;
    doc.sanitizedAt = clock_();
    json record = {{"fileHash", fileHash},
                   {"sanitizedAt", doc.sanitizedAt},
                   {"_enc", storage::encryptString(content_json(doc).dump(), sealing).to_json()}};
    // Written only when set; decode() takes a missing key as false.
    if (doc.pdfRedacted) record["pdfRedacted"] = true;
    auto db = dbs_.cached(storage::schemas::sanitizedCache());
    db->transaction([&] {
        auto store = db->store(kStore);
        // The old record has to go first, because the index on fileHash is unique and a second
        // record with the same hash would collide.
        store.removeByIndex("fileHash", fileHash);
        // The store assigns the key, so the returned document gets its id only here.
        doc.id = store.add(std::move(record)).get<std::int64_t>();
    });
    return doc;
}

SanitizedDocument SanitizedTextCache::cacheSanitizedDocument(const std::string& fileHash, const std::string& riskLevel,
                                                             const std::vector<PiiEntity>& entities,
                                                             const std::vector<ai::ContextChunk>& sanitizedChunks,
                                                             const std::vector<std::string>& excludedEntities) {
    SanitizedDocument doc;
    doc.riskLevel = riskLevel;
    doc.entities = entities;
    doc.sanitizedChunks = sanitizedChunks;
    doc.excludedEntities = excludedEntities;
    return write(fileHash, std::move(doc));
}

SanitizedDocument SanitizedTextCache::markPdfRedacted(const std::string& fileHash, const std::string& riskLevel,
                                                      const std::vector<PiiEntity>& entities) {
    // The new record replaces the old one whole: chunks and excluded values from an earlier
    // cacheSanitizedDocument() are not carried over.
    SanitizedDocument doc;
    doc.riskLevel = riskLevel;
    doc.entities = entities;
    doc.pdfRedacted = true;
    return write(fileHash, std::move(doc));
}

void SanitizedTextCache::clearSanitization(const std::string& fileHash) {
    dbs_.cached(storage::schemas::sanitizedCache())->store(kStore).removeByIndex("fileHash", fileHash);
}

void SanitizedTextCache::clearAll() { dbs_.cached(storage::schemas::sanitizedCache())->store(kStore).clear(); }

}  // namespace kelvra::privacy
