#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvra::storage {
class Databases;
}

namespace kelvra::annotations {

// The encrypted "annotations" store of "pdf-ai": one record per mark, `fileHash` in clear and the
// annotation's JSON inside a v2 envelope under the active passphrase (older records: the hash
// key). A document's list is reloaded often, and each envelope costs one PBKDF2 derivation, so
// the keys of records already opened are kept in memory for the passphrase in use only.
class AnnotationStore {
public:
    explicit AnnotationStore(storage::Databases& dbs) : dbs_(dbs) {}

    // The new record's id. Throws UserError("Database not properly initialized") without the store.
    std::int64_t saveAnnotation(const nlohmann::json& annotation, const std::string& passphrase);
    // The document's annotations with their `id`, in key order; records that do not decrypt
    // under `passphrase` are skipped with a warning. Empty when either argument is empty.
    std::vector<nlohmann::json> loadAnnotations(const std::string& fileHash, const std::string& passphrase);
    void updateAnnotation(std::int64_t id, const nlohmann::json& annotation, const std::string& passphrase);
    void deleteAnnotation(std::int64_t id);

    // Forgets every derived key (passphrase change, wipe).
    void forgetKeys();

private:
    nlohmann::json encrypt_record(const nlohmann::json& annotation, const std::string& passphrase);
    std::array<std::uint8_t, 32> record_key(const std::string& passphrase, const std::vector<std::uint8_t>& salt);

    storage::Databases& dbs_;
    std::mutex keys_mutex_;
    std::string keys_passphrase_;
    std::map<std::vector<std::uint8_t>, std::array<std::uint8_t, 32>> keys_;
};

}  // namespace kelvra::annotations
