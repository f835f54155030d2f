#pragma once
#include <optional>
#include <string>
#include <vector>

#include "privacy/sanitized_text.h"
#include "storage/clock.h"

namespace kelvra::storage {
class Databases;
class Passphrases;
}  // namespace kelvra::storage

namespace kelvra::privacy {

// The sanitised copies of documents: "pdf-sanitized-cache" ("sanitized-documents", auto-increment
// `id`, unique index "fileHash"), at most one record per document. `fileHash`, `sanitizedAt`,
// `id` and the redaction mark `pdfRedacted` are in clear; the risk level, the replaced entities,
// the sanitised chunks and the values left in are sealed together in `_enc` with the automatic
// passphrase (a custom passphrase may be absent when the panel needs the copy). A record whose
// `_enc` is not an envelope is read as it is stored (an older plain record); one whose envelope
// does not open (another automatic passphrase, damaged bytes) is logged and reads as absent, so
// the document counts as not sanitised. Stateless apart from the database's cached connection.
class SanitizedTextCache {
public:
    SanitizedTextCache(storage::Databases& dbs, storage::Passphrases& passphrases,
                       storage::Clock clock = storage::system_now_ms);

    std::optional<SanitizedDocument> getSanitizedDocument(const std::string& fileHash);
    bool isSanitized(const std::string& fileHash);
    std::optional<std::vector<ai::ContextChunk>> getSanitizedChunks(const std::string& fileHash);
    // Replaces the document's record (in one transaction) and returns the new one.
    SanitizedDocument cacheSanitizedDocument(const std::string& fileHash, const std::string& riskLevel,
                                             const std::vector<PiiEntity>& entities,
                                             const std::vector<ai::ContextChunk>& sanitizedChunks,
                                             const std::vector<std::string>& excludedEntities);
    // The mark a PII redaction of the PDF leaves: the entities it removed, no chunks (the text of
    // the redacted file no longer holds them), `pdfRedacted` true.
    SanitizedDocument markPdfRedacted(const std::string& fileHash, const std::string& riskLevel,
                                      const std::vector<PiiEntity>& entities);
    void clearSanitization(const std::string& fileHash);
    void clearAll();

private:
    SanitizedDocument write(const std::string& fileHash, SanitizedDocument doc);

    storage::Databases& dbs_;
    storage::Passphrases& passphrases_;
    storage::Clock clock_;
};

}  // namespace kelvra::privacy
