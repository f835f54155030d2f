#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvra::core {
class Executor;
}
namespace kelvra::storage {
class Databases;
struct SealingPassphrase;
}

namespace kelvra::annotations {

// The encrypted "annotations" store of "pdf-ai": one record per mark, `fileHash` in clear and the
// annotation's JSON inside a v2 envelope under the active passphrase (older records: the hash
// key). Envelopes are sealed with the passphrase's shared salt and opened through the engine's
// one key cache (storage::EnvelopeKeys), so a document's list costs at most one PBKDF2 derivation
// per salt. A load decrypts on a small pool of threads (the caller's included). Every operation opens "pdf-ai" with
// a connection of its own through the guarded open (storage::Databases::open_pdf_ai_for_annotations):
// an upgrade blocked by another connection is announced, a file without its annotations store is
// made again.
class AnnotationStore {
public:
    explicit AnnotationStore(storage::Databases& dbs);
    ~AnnotationStore();
    AnnotationStore(const AnnotationStore&) = delete;
    AnnotationStore& operator=(const AnnotationStore&) = delete;

    // The new record's id. Throws UserError("Database not properly initialized") without the store.
    std::int64_t saveAnnotation(const nlohmann::json& annotation, const storage::SealingPassphrase& sealing);
    // The document's annotations with their `id`, in key order; records that do not decrypt
    // under `passphrase` are skipped with a warning. Empty when either argument is empty.
    std::vector<nlohmann::json> loadAnnotations(const std::string& fileHash, const std::string& passphrase);
    void updateAnnotation(std::int64_t id, const nlohmann::json& annotation, const storage::SealingPassphrase& sealing);
    void deleteAnnotation(std::int64_t id);

    // Threads a load decrypts on: the hardware's, bounded to 2..8.
    static std::size_t pool_size();

private:
    struct Load;
    // Decrypts record `i` of `load` into its result slot (skipped with a warning on failure).
    void decrypt_record(Load& load, std::size_t i);
    nlohmann::json encrypt_record(const nlohmann::json& annotation, const storage::SealingPassphrase& sealing);

    storage::Databases& dbs_;
    std::unique_ptr<core::Executor> pool_;
};

}  // namespace kelvra::annotations
