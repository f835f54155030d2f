/*
 * Seals annotations one by one into records and opens a document's records again in parallel.
 * Saving and updating serialise the annotation to JSON, encrypt it and leave the file hash
 * readable beside it, because the lookup goes through an index on that field. Loading fetches the
 * matching records, derives the older records' key once, then lets pool threads and the caller
 * claim records through an atomic counter. Each result goes into the slot of its record, so the
 * list keeps the fetched order whichever thread finishes first.
 */
#include "annotations/annotation_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/executor.h"
#include "core/log.h"
#include "core/user_error.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/record_bytes.h"
#include "storage/schemas.h"

namespace kelvra::annotations {

using nlohmann::json;

namespace {
constexpr const char* kTag = "annotations";

// Copies the bytes out, so the result does not depend on the view, which ends with this call.
std::vector<std::uint8_t> bytes_of(const json& value) {
    storage::ByteView bytes(value);
    return std::vector<std::uint8_t>(bytes.bytes().begin(), bytes.bytes().end());
}

// OPENSSL_cleanse is not optimised away as a plain memset could be; clear() alone would leave the
// characters in the buffer.
void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}
}  // namespace

// One loadAnnotations call, shared with the pool's tasks: a task that starts after the caller
// has returned finds no record left to claim and touches nothing else.
struct AnnotationStore::Load {
    std::vector<json> records;
    std::string passphrase;
    storage::AesKey hash_key{};
    std::vector<std::optional<json>> results;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    // Records not yet finished, guarded by the mutex. It differs from `next`, which counts claims
    // and runs past the number of records once threads find nothing left.
    std::size_t remaining = 0;

    ~Load() {
        wipe(passphrase);
        OPENSSL_cleanse(hash_key.data(), hash_key.size());
    }
};

AnnotationStore::AnnotationStore(storage::Databases& dbs)
    : dbs_(dbs), pool_(std::make_unique<core::Executor>(pool_size())) {}

AnnotationStore::~AnnotationStore() = default;

std::size_t AnnotationStore::pool_size() {
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 2 here; 16
    // gives 8.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

json AnnotationStore::encrypt_record(const json& annotation, const storage::SealingPassphrase& sealing) {
    auto envelope = storage::encryptString(annotation.dump(), sealing).to_json();
    // The salt together with v 2 is what makes decrypt_record treat the record itself as the
    // envelope, so these field names and the version must change in both places.
    json record = {{"iv", envelope["iv"]}, {"salt", envelope["salt"]}, {"data", envelope["data"]},
                   {"fileHash", annotation.value("fileHash", std::string())}, {"v", 2}};
    return record;
}

std::int64_t AnnotationStore::saveAnnotation(const json& annotation, const storage::SealingPassphrase& sealing) {
    auto db = dbs_.open_pdf_ai_for_annotations();
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) {
        core::log_tagged(kTag, "Annotations object store not found after database init");
        throw UserError("Database not properly initialized");
    }
    try {
        json plain = annotation;
        // The key comes from the store when the record is added, so an id brought along is
        // dropped; decrypt_record sets the record's id on loading.
        plain.erase("id");
        auto key = db->store(storage::ANNOTATIONS_STORE).add(encrypt_record(plain, sealing));
        return key.get<std::int64_t>();
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to save annotation: ") + e.what());
        throw;
    }
}

void AnnotationStore::decrypt_record(Load& load, std::size_t i) {
    const json& r = load.records[i];
    try {
        // By reference: value() would copy each byte array.
        auto field = [&r](const char* key) -> const json* {
            auto it = r.find(key);
            return it == r.end() ? nullptr : &*it;
        };
        std::vector<std::uint8_t> plain;
        const json* version = field("v");
        if (field("salt") && version && *version == 2) {
            plain = storage::decryptBinary(r, load.passphrase);  // the record is the envelope
        } else {
            static const json kNone = json::array();
            auto iv = bytes_of(field("iv") ? *field("iv") : kNone);
            auto data = bytes_of(field("data") ? *field("data") : kNone);
            plain = storage::aes_gcm_decrypt(load.hash_key, iv, data);
        }
        json a = json::parse(plain.begin(), plain.end());
        const json* id = field("id");
        // Set after parsing, so the record's own id replaces one inside the encrypted JSON.
        a["id"] = id ? *id : json(nullptr);
        // Needs no lock: index i is claimed by a single thread, and the caller reads the slots
        // only after seeing `remaining` at 0 under the mutex.
        load.results[i] = std::move(a);
    } catch (const std::exception& e) {
        // Swallowing the failure leaves the slot empty and lets the worker still count the record
        // as finished; otherwise the caller would wait for a count that never reaches 0.
        core::log_warn(kTag, std::string("Failed to decrypt annotation (wrong password?): ") + e.what());
    }
}

std::vector<json> AnnotationStore::loadAnnotations(const std::string& fileHash, const std::string& passphrase) {
    std::vector<json> out;
    if (fileHash.empty() || passphrase.empty()) return out;
    auto load = std::make_shared<Load>();
    try {
        auto db = dbs_.open_pdf_ai_for_annotations();
        load->records = db->store(storage::ANNOTATIONS_STORE).getAllByIndex("fileHash", json(fileHash));
    } catch (const std::exception& e) {
        core::log_warn(kTag, std::string("Error loading annotations: ") + e.what());
        return out;
    }
    const std::size_t n = load->records.size();
    if (n == 0) return out;
    load->passphrase = passphrase;
    load->hash_key = storage::deriveHashKey(passphrase);
    load->results.resize(n);
    load->remaining = n;

    // Claims records until none is left; the last one to finish wakes the caller.
    auto work = [this](Load& l) {
        for (std::size_t i; (i = l.next.fetch_add(1)) < l.records.size();) {
            decrypt_record(l, i);
            std::lock_guard lock(l.mutex);
            if (--l.remaining == 0) l.done.notify_all();
        }
    };
    // At least one record exists here, so the subtraction cannot wrap: 3 records with a pool size
    // of 8 give 2 helpers, 1 record gives none and the caller decrypts it alone.
    const std::size_t helpers = std::min(n, pool_size()) - 1;  // the caller works too
    for (std::size_t h = 0; h < helpers; ++h) pool_->post([load, work] { work(*load); });
    work(*load);
    {
        std::unique_lock lock(load->mutex);
        load->done.wait(lock, [&] { return load->remaining == 0; });
    }
    out.reserve(n);
    for (auto& r : load->results)
        if (r) out.push_back(std::move(*r));
    return out;
}

void AnnotationStore::updateAnnotation(std::int64_t id, const json& annotation,
                                       const storage::SealingPassphrase& sealing) {
    auto db = dbs_.open_pdf_ai_for_annotations();
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) throw UserError("Annotations object store not found");
    try {
        json plain = annotation;
        plain["id"] = id;
        auto record = encrypt_record(plain, sealing);
        // The id also stands in clear beside the envelope, so that put addresses the record under
        // this key.
        record["id"] = id;
        db->store(storage::ANNOTATIONS_STORE).put(record);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to update annotation: ") + e.what());
        throw;
    }
}

void AnnotationStore::deleteAnnotation(std::int64_t id) {
    auto db = dbs_.open_pdf_ai_for_annotations();
    if (!db->hasStore(storage::ANNOTATIONS_STORE)) throw UserError("Annotations object store not found");
    try {
        db->store(storage::ANNOTATIONS_STORE).remove(json(id));
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to delete annotation: ") + e.what());
        throw;
    }
}

}  // namespace kelvra::annotations
