#include "annotations/annotation_store.h"

#include "core/log.h"
#include "core/user_error.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/schemas.h"

namespace kelvra::annotations {

using nlohmann::json;
namespace schemas = storage::schemas;

namespace {
constexpr const char* kTag = "annotations";

std::vector<std::uint8_t> bytes_of(const json& array) {
    std::vector<std::uint8_t> out;
    if (!array.is_array()) return out;
    out.reserve(array.size());
    for (auto& v : array) out.push_back(static_cast<std::uint8_t>(v.get<int>()));
    return out;
}
}  // namespace

std::array<std::uint8_t, 32> AnnotationStore::record_key(const std::string& passphrase,
                                                         const std::vector<std::uint8_t>& salt) {
    {
        std::lock_guard lock(keys_mutex_);
        if (keys_passphrase_ != passphrase) {
            keys_.clear();
            keys_passphrase_ = passphrase;
        }
        if (auto it = keys_.find(salt); it != keys_.end()) return it->second;
    }
    auto key = storage::deriveRecordKey(passphrase, salt);
    std::lock_guard lock(keys_mutex_);
    if (keys_passphrase_ == passphrase) keys_.emplace(salt, key);
    return key;
}

void AnnotationStore::forgetKeys() {
    std::lock_guard lock(keys_mutex_);
    keys_.clear();
    keys_passphrase_.clear();
}

json AnnotationStore::encrypt_record(const json& annotation, const std::string& passphrase) {
    auto envelope = storage::encryptString(annotation.dump(), passphrase).toJson();
    json record = {{"iv", envelope["iv"]}, {"salt", envelope["salt"]}, {"data", envelope["data"]},
                   {"fileHash", annotation.value("fileHash", std::string())}, {"v", 2}};
    return record;
}

std::int64_t AnnotationStore::saveAnnotation(const json& annotation, const std::string& passphrase) {
    auto db = dbs_.cached(schemas::pdfAi());
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) {
        core::log_tagged(kTag, "Annotations object store not found after database init");
        throw UserError("Database not properly initialized");
    }
    try {
        json plain = annotation;
        plain.erase("id");
        auto key = db->store(storage::ANNOTATIONS_STORE).add(encrypt_record(plain, passphrase));
        return key.get<std::int64_t>();
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to save annotation: ") + e.what());
        throw;
    }
}

std::vector<json> AnnotationStore::loadAnnotations(const std::string& fileHash, const std::string& passphrase) {
    std::vector<json> out;
    if (fileHash.empty() || passphrase.empty()) return out;
    std::vector<json> records;
    try {
        auto db = dbs_.cached(schemas::pdfAi());
        records = db->store(storage::ANNOTATIONS_STORE).getAllByIndex("fileHash", json(fileHash));
    } catch (const std::exception& e) {
        core::log_warn(kTag, std::string("Error loading annotations: ") + e.what());
        return out;
    }
    for (const auto& r : records) {
        try {
            std::vector<std::uint8_t> plain;
            auto iv = bytes_of(r.value("iv", json::array()));
            auto data = bytes_of(r.value("data", json::array()));
            if (r.contains("salt") && r.value("v", 0) == 2) {
                plain = storage::aesGcmDecrypt(record_key(passphrase, bytes_of(r["salt"])), iv, data);
            } else {
                plain = storage::aesGcmDecrypt(storage::deriveHashKey(passphrase), iv, data);
            }
            json a = json::parse(plain.begin(), plain.end());
            a["id"] = r.value("id", json(nullptr));
            out.push_back(std::move(a));
        } catch (const std::exception& e) {
            core::log_warn(kTag, std::string("Failed to decrypt annotation (wrong password?): ") + e.what());
        }
    }
    return out;
}

void AnnotationStore::updateAnnotation(std::int64_t id, const json& annotation, const std::string& passphrase) {
    auto db = dbs_.cached(schemas::pdfAi());
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) throw UserError("Annotations object store not found");
    try {
        json plain = annotation;
        plain["id"] = id;
        auto record = encrypt_record(plain, passphrase);
        record["id"] = id;
        db->store(storage::ANNOTATIONS_STORE).put(record);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to update annotation: ") + e.what());
        throw;
    }
}

void AnnotationStore::deleteAnnotation(std::int64_t id) {
    auto db = dbs_.cached(schemas::pdfAi());
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) throw UserError("Annotations object store not found");
    try {
        db->store(storage::ANNOTATIONS_STORE).remove(json(id));
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to delete annotation: ") + e.what());
        throw;
    }
}

}  // namespace kelvra::annotations
