// Encrypted envelopes and the records the stores read back from disk. Input: a mode byte, then
// the payload:
//   0  an envelope as JSON text: read, written back and read again, opened with a fixed key;
//   1  a text-cache record (JSON) stored as it is, then read through the cache;
//   2  text-cache content (any bytes) encrypted as the cache does, then read through the cache;
//   3  an annotation record (JSON) stored as it is, then loaded;
//   4  an annotation's plaintext (any bytes) in an older hash-key record, then loaded.
//
// Properties: a damaged envelope is refused with DecryptionError and a well-formed one survives
// a round trip; a stored record, however damaged, reads as a record or as a miss, never as an
// exception; an annotation whose plaintext is a JSON object loads with exactly its fields.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "annotations/annotation_store.h"
#include "core/event_bus.h"
#include "fuzz_input.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/schemas.h"
#include "storage/storage.h"
#include "text/text_cache.h"

using namespace kelvra;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kFileHash = "0123456789abcdef";
const std::string kPassphrase = "fuzz passphrase";

// A data directory with the engine's storage over it, for the whole process.
struct Stores {
    fs::path dir;
    core::EventBus events;
    std::unique_ptr<storage::KvStore> kv;
    std::unique_ptr<storage::Storage> storage;
    std::unique_ptr<text::TextCache> cache;
    std::unique_ptr<annotations::AnnotationStore> notes;
    std::string auto_passphrase;
    storage::SealingPassphrase sealing;  // the passphrase with one salt, as the stores seal
};
Stores* g = nullptr;

void tear_down() {
    const fs::path dir = g->dir;
    delete g;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

storage::ObjectStore documents() { return g->storage->databases().cached(storage::schemas::textCache())->store("documents"); }
storage::ObjectStore annotation_store() {
    return g->storage->databases().cached(storage::schemas::pdfAi())->store(storage::ANNOTATIONS_STORE);
}

// Writes a record as a damaged file might hold it; false when the store's own rules refuse it
// (a key of the wrong type), which no reader ever sees.
bool store(storage::ObjectStore s, json record) {
    try {
        s.put(std::move(record));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void envelope(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return;
    const bool looks_like_one = storage::isEncryptedEnvelope(value);
    storage::EncryptedEnvelope env;
    try {
        env = storage::EncryptedEnvelope::from_json(value);
    } catch (const storage::DecryptionError&) {
        return;
    }
    fuzz::check(looks_like_one, "an envelope read from a value isEncryptedEnvelope refuses");
    // Byte fields are binary values in memory; the round trip is through the value itself.
    const auto again = storage::EncryptedEnvelope::from_json(env.to_json());
    fuzz::check(again.iv == env.iv && again.salt == env.salt && again.data == env.data, "an envelope changed on a round trip");
    try {
        storage::aes_gcm_decrypt(storage::deriveHashKey(kPassphrase), env.iv, env.data);
    } catch (const storage::DecryptionError&) {
    }
}

void read_cache() {
    (void)g->cache->getCachedDocument(kFileHash);
    (void)g->cache->getCachedSummary(kFileHash);
    (void)g->cache->getCachedClassification(kFileHash);
}

void cache_record(std::string_view text) {
    json record = json::parse(text, nullptr, false);
    if (!record.is_object()) return;
    record["fileHash"] = kFileHash;
    if (store(documents(), std::move(record))) read_cache();
}

void cache_content(std::string_view plaintext) {
    json record = {{"fileHash", kFileHash},
                   {"lastModified", 1},
                   {"_enc", storage::encryptString(plaintext, g->sealing).to_json()}};
    if (store(documents(), std::move(record))) read_cache();
}

void annotation_record(std::string_view text) {
    json record = json::parse(text, nullptr, false);
    if (!record.is_object()) return;
    record["fileHash"] = kFileHash;
    if (store(annotation_store(), std::move(record))) (void)g->notes->loadAnnotations(kFileHash, kPassphrase);
}

void annotation_plaintext(std::string_view plaintext) {
    const storage::GcmNonce iv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto data = storage::aes_gcm_encrypt(storage::deriveHashKey(kPassphrase), iv,
                                             {reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()});
    const json record = {{"fileHash", kFileHash}, {"iv", json(iv)}, {"data", json(data)}};
    if (!store(annotation_store(), record)) fuzz::fail("a well-formed annotation record was refused");
    const auto loaded = g->notes->loadAnnotations(kFileHash, kPassphrase);
    const json parsed = json::parse(plaintext, nullptr, false);
    if (parsed.is_object()) {
        fuzz::check(loaded.size() == 1, "an annotation that decrypts to an object did not load");
        json fields = loaded[0];
        fields.erase("id");
        json expected = parsed;
        expected.erase("id");
        fuzz::check(fields == expected, "an annotation loaded with other fields than it holds");
    } else if (parsed.is_discarded()) {
        fuzz::check(loaded.empty(), "an annotation that is not JSON loaded");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g = new Stores;
    char tmpl[] = "/tmp/kelvra-fuzz-records-XXXXXX";
    if (!mkdtemp(tmpl)) fuzz::fail("no temporary folder");
    g->dir = tmpl;
    std::atexit(tear_down);
    g->kv = std::make_unique<storage::KvStore>(g->dir / "local-storage.sqlite");
    g->storage = std::make_unique<storage::Storage>(g->dir, *g->kv, &g->events, storage::Storage::Options{false});
    g->cache = std::make_unique<text::TextCache>(g->storage->databases(), g->storage->passphrases());
    g->notes = std::make_unique<annotations::AnnotationStore>(g->storage->databases());
    g->auto_passphrase = g->storage->passphrases().getOrCreateAutoPassphrase();
    g->sealing = storage::SealingPassphrase::with_new_salt(g->auto_passphrase);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const int mode = in.byte() % 5;
    const std::string_view payload = in.rest();
    switch (mode) {
    case 0: envelope(payload); break;
    case 1: cache_record(payload); break;
    case 2: cache_content(payload); break;
    case 3: annotation_record(payload); break;
    default: annotation_plaintext(payload); break;
    }
    if (mode != 0) {
        documents().clear();
        annotation_store().clear();
    }
    return 0;
}
