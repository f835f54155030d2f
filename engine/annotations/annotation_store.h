#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvra::core {
class Executor;
}
namespace kelvra::storage {
class Databases;
}

namespace kelvra::annotations {

// The encrypted "annotations" store of "pdf-ai": one record per mark, `fileHash` in clear and the
// annotation's JSON inside a v2 envelope under the active passphrase (older records: the hash
// key). A document's list is reloaded often, and each envelope costs one PBKDF2 derivation, so
// the keys of records already opened are kept in memory for the passphrase in use only. A load
// decrypts on a small pool of threads (the caller's included). Every operation opens "pdf-ai" with
// a connection of its own through the guarded open (storage::Databases::openPdfAiForAnnotations):
// an upgrade blocked by another connection is announced, a file without its annotations store is
// made again.
class AnnotationStore {
public:
    explicit AnnotationStore(storage::Databases& dbs);
    ~AnnotationStore();  // wipes the kept keys
    AnnotationStore(const AnnotationStore&) = delete;
    AnnotationStore& operator=(const AnnotationStore&) = delete;

    // The new record's id. Throws UserError("Database not properly initialized") without the store.
    std::int64_t saveAnnotation(const nlohmann::json& annotation, const std::string& passphrase);
    // The document's annotations with their `id`, in key order; records that do not decrypt
    // under `passphrase` are skipped with a warning. Empty when either argument is empty.
    std::vector<nlohmann::json> loadAnnotations(const std::string& fileHash, const std::string& passphrase);
    void updateAnnotation(std::int64_t id, const nlohmann::json& annotation, const std::string& passphrase);
    void deleteAnnotation(std::int64_t id);

    // Forgets every derived key (passphrase change, wipe).
    void forgetKeys();

    // Threads a load decrypts on: the hardware's, bounded to 2..8.
    static std::size_t poolSize();

private:
    struct Load;
    // Decrypts record `i` of `load` into its result slot (skipped with a warning on failure).
    void decrypt_record(Load& load, std::size_t i);
    nlohmann::json encrypt_record(const nlohmann::json& annotation, const std::string& passphrase);
    std::array<std::uint8_t, 32> record_key(const std::string& passphrase, const std::vector<std::uint8_t>& salt);

    storage::Databases& dbs_;
    std::mutex keys_mutex_;
    std::string keys_passphrase_;
    std::unordered_map<std::string, std::array<std::uint8_t, 32>> keys_;  // by the salt's bytes
    std::unique_ptr<core::Executor> pool_;  // last: stops before the keys go
};

}  // namespace kelvra::annotations
