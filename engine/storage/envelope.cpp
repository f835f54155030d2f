/*
 * Seals text or bytes under a passphrase with AES-256-GCM and opens them again, either from an
 * envelope struct or straight from its JSON form. Both directions get their key from one
 * process-wide cache, which runs PBKDF2 once for a passphrase and salt while their slot is kept.
 * JSON input is checked for version, fields and sizes before any key is derived. Passphrases and
 * keys held by the cache are wiped when their entries are destroyed, and the working copies of
 * keys when sealing or opening ends, even by an exception.
 */
#include "storage/envelope.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "core/random.h"
#include "storage/record_bytes.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {

constexpr std::size_t kTagSize = 16;
const char* const kDecryptFailed = "The operation failed for an operation-specific reason";

struct CipherCtx {
    // May be null when allocation fails; both users test it before the first EVP call, and freeing
    // null is harmless.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// A key that is wiped when it goes out of scope.
struct KeyGuard {
    AesKey& key;
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

json binary(std::span<const std::uint8_t> bytes) { return json::binary(Bytes(bytes.begin(), bytes.end())); }

// The byte fields of a stored envelope, viewed in place (a binary value is not copied).
struct EnvelopeView {
    // Declaration order matters: iv is initialised first, and its field() call rejects a value
    // that is not an envelope before at() is used for salt and data.
    ByteView iv, salt, data;

    explicit EnvelopeView(const json& value) : iv(field(value, "iv")), salt(value.at("salt")), data(value.at("data")) {
        if (!iv.valid() || iv.size() != GcmNonce{}.size() || !salt.valid() || salt.size() != 16 || !data.valid())
            throw DecryptionError("Not an encrypted envelope");
    }

private:
    static const json& field(const json& value, const char* name) {
        if (!isEncryptedEnvelope(value)) throw DecryptionError("Not an encrypted envelope");
        return value.at(name);
    }
};

EncryptedEnvelope seal(std::span<const std::uint8_t> plaintext, const SealingPassphrase& sealing) {
    EncryptedEnvelope env;
    env.salt = sealing.salt;
    // Envelopes sealed with one SealingPassphrase share a salt and so a key. GCM must not repeat a
    // nonce under the same key, so each envelope needs its own random iv.
    core::random_bytes(env.iv);
    AesKey key = EnvelopeKeys::shared().key(sealing.passphrase, env.salt);
    // Wipes this copy only; the cache keeps its own. The guard holds a reference, so it must be
    // declared after the key it wipes.
    KeyGuard guard{key};
    env.data = aes_gcm_encrypt(key, env.iv, plaintext);
    return env;
}

Bytes open(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> data,
           std::string_view passphrase) {
    AesKey key = EnvelopeKeys::shared().key(passphrase, salt);
    KeyGuard guard{key};
    return aes_gcm_decrypt(key, iv, data);
}

Bytes open(const json& envelope, std::string_view passphrase) {
    EnvelopeView env(envelope);
    return open(env.iv.bytes(), env.salt.bytes(), env.data.bytes(), passphrase);
}

void wipe(std::string& s) {
    // clear() alone would leave the characters in the buffer, so they are overwritten while size()
    // still covers them.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace

SealingPassphrase SealingPassphrase::with_new_salt(std::string passphrase) {
    SealingPassphrase out(std::move(passphrase), Salt{});
    core::random_bytes(out.salt);
    return out;
}

SealingPassphrase::~SealingPassphrase() { wipe(passphrase); }

// One key: derived by the first caller, under the slot's mutex, while later callers wait on it.
struct EnvelopeKeys::Slot {
    std::mutex mutex;
    bool ready = false;
    AesKey key{};
    ~Slot() { OPENSSL_cleanse(key.data(), key.size()); }
};

struct EnvelopeKeys::Entry {
    std::string passphrase;
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots;  // by the salt's bytes
    ~Entry() { wipe(passphrase); }
};

EnvelopeKeys::EnvelopeKeys() = default;
EnvelopeKeys::~EnvelopeKeys() = default;

EnvelopeKeys& EnvelopeKeys::shared() {
    static EnvelopeKeys keys;
    return keys;
}

// Finds or creates the slot without deriving anything, so mutex_ is held only briefly. The entry
// used is taken out and pushed to the back, which keeps entries_ ordered from least to most
// recently used; a new passphrase arriving at the limit therefore drops the front one.
std::shared_ptr<EnvelopeKeys::Slot> EnvelopeKeys::slot(std::string_view passphrase, std::span<const std::uint8_t> salt) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->passphrase == passphrase; });
    std::unique_ptr<Entry> entry;
    if (it != entries_.end()) {
        entry = std::move(*it);
        entries_.erase(it);
    } else {
        entry = std::make_unique<Entry>();
        entry->passphrase = passphrase;
        if (entries_.size() >= kPassphrasesKept) entries_.erase(entries_.begin());
    }
    // At the limit all of this passphrase's slots go at once. A slot another thread is still using
    // survives through that thread's shared_ptr.
    if (entry->slots.size() >= kKeysPerPassphrase) entry->slots.clear();
    auto& held = entry->slots[std::string(salt.begin(), salt.end())];
    if (!held) held = std::make_shared<Slot>();
    auto out = held;
    entries_.push_back(std::move(entry));
    return out;
}

AesKey EnvelopeKeys::key(std::string_view passphrase, std::span<const std::uint8_t> salt) {
    auto s = slot(passphrase, salt);  // kept alive by this reference even if forgotten meanwhile
    // Only callers wanting this same key wait for the slow derivation. If it throws, ready stays
    // false and the next caller tries again.
    std::lock_guard lock(s->mutex);
    if (!s->ready) {
        s->key = derive_record_key(passphrase, salt);
        s->ready = true;
        // Here mutex_ is taken while a slot's mutex is held. The reverse order must never occur,
        // or two threads could deadlock; slot() keeps to this by not locking the slot it returns.
        std::lock_guard count(mutex_);
        ++derivations_;
    }
    return s->key;
}

void EnvelopeKeys::forget() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::uint64_t EnvelopeKeys::derivations() const {
    std::lock_guard lock(mutex_);
    return derivations_;
}

void forget_envelope_keys() { EnvelopeKeys::shared().forget(); }

json EncryptedEnvelope::to_json() const& {
    return json{{"v", kVersion}, {"iv", binary(iv)}, {"salt", binary(salt)}, {"data", binary(data)}};
}

// For an envelope no longer needed: the ciphertext is moved into the JSON instead of copied,
// leaving data unspecified.
json EncryptedEnvelope::to_json() && {
    return json{{"v", kVersion}, {"iv", binary(iv)}, {"salt", binary(salt)}, {"data", json::binary(std::move(data))}};
}

EncryptedEnvelope EncryptedEnvelope::from_json(const json& value) {
    EnvelopeView view(value);
    EncryptedEnvelope env;
    std::copy(view.iv.bytes().begin(), view.iv.bytes().end(), env.iv.begin());
    std::copy(view.salt.bytes().begin(), view.salt.bytes().end(), env.salt.begin());
    env.data.assign(view.data.bytes().begin(), view.data.bytes().end());
    return env;
}

// A cheap test of shape: it checks the version and that the fields exist, not their types or
// lengths, which EnvelopeView checks. Numbers compare by value, so a version stored as a float
// also matches.
bool isEncryptedEnvelope(const json& value) {
    if (!value.is_object()) return false;
    auto v = value.find("v");
    if (v == value.end() || !v->is_number() || *v != json(EncryptedEnvelope::kVersion)) return false;
    return value.contains("iv") && value.contains("salt") && value.contains("data");
}

AesKey derive_record_key(std::string_view passphrase, std::span<const std::uint8_t> salt) {
    AesKey key{};
    if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                          static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("key derivation failed");
    return key;
}

// One unsalted SHA-256 pass, so a passphrase gives the same key every time, unlike
// derive_record_key, whose result also depends on the salt.
AesKey deriveHashKey(std::string_view passphrase) {
    AesKey key{};
    unsigned int len = 0;
    if (EVP_Digest(passphrase.data(), passphrase.size(), key.data(), &len, EVP_sha256(), nullptr) != 1 ||
        len != key.size())
        throw std::runtime_error("hash key derivation failed");
    return key;
}

// Returns the ciphertext with its 16-byte tag appended: 100 bytes of plaintext give 116, and empty
// plaintext gives the tag alone. The nonce length has to be set before the key and nonce are
// loaded, hence the two init calls.
Bytes aes_gcm_encrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext) {
    CipherCtx c;
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1)
        throw std::runtime_error("encryption failed");
    Bytes out(plaintext.size() + kTagSize);
    int len = 0;
    std::size_t done = 0;
    // EVP lengths are int: feed large inputs in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    // A 2.5 GiB input goes through as slices of 1, 1 and 0.5 GiB.
    for (std::size_t off = 0; off < plaintext.size(); off += kSlice) {
        auto n = std::min(kSlice, plaintext.size() - off);
        if (EVP_EncryptUpdate(c.ctx, out.data() + done, &len, plaintext.data() + off, static_cast<int>(n)) != 1)
            throw std::runtime_error("encryption failed");
        done += static_cast<std::size_t>(len);
    }
    if (EVP_EncryptFinal_ex(c.ctx, out.data() + done, &len) != 1) throw std::runtime_error("encryption failed");
    done += static_cast<std::size_t>(len);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + done) != 1)
        throw std::runtime_error("encryption failed");
    out.resize(done + kTagSize);
    return out;
}

// Splits off the trailing tag and decrypts the rest. A wrong key, altered data and input shorter
// than a tag all raise the same DecryptionError, while a failed cipher setup raises a plain
// runtime_error.
Bytes aes_gcm_decrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> data) {
    if (data.size() < kTagSize || nonce.empty()) throw DecryptionError(kDecryptFailed);
    auto body = data.first(data.size() - kTagSize);
    Bytes tag(data.end() - kTagSize, data.end());
    CipherCtx c;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1)
        throw std::runtime_error("decryption failed");
    Bytes out(body.size());
    int len = 0;
    std::size_t done = 0;
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    for (std::size_t off = 0; off < body.size(); off += kSlice) {
        auto n = std::min(kSlice, body.size() - off);
        if (EVP_DecryptUpdate(c.ctx, out.data() + done, &len, body.data() + off, static_cast<int>(n)) != 1)
            throw DecryptionError(kDecryptFailed);
        done += static_cast<std::size_t>(len);
    }
    // The tag must be set before the final call, which is where it is compared; until that
    // succeeds, the contents of out are unverified.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out.data() + done, &len) != 1) {
        OPENSSL_cleanse(out.data(), out.size());  // never hand out unauthenticated plaintext
        throw DecryptionError(kDecryptFailed);
    }
    out.resize(done + static_cast<std::size_t>(len));
    return out;
}

EncryptedEnvelope encryptString(std::string_view plaintext, const SealingPassphrase& sealing) {
    return seal(bytes_of(plaintext), sealing);
}

EncryptedEnvelope encryptBinary(std::span<const std::uint8_t> bytes, const SealingPassphrase& sealing) {
    return seal(bytes, sealing);
}

std::string decryptString(const EncryptedEnvelope& envelope, std::string_view passphrase) {
    auto bytes = open(envelope.iv, envelope.salt, envelope.data, passphrase);
    return std::string(bytes.begin(), bytes.end());
}

Bytes decryptBinary(const EncryptedEnvelope& envelope, std::string_view passphrase) {
    return open(envelope.iv, envelope.salt, envelope.data, passphrase);
}

// Reads the stored JSON through a view, so the ciphertext need not first be copied into an
// EncryptedEnvelope.
std::string decryptString(const json& envelope, std::string_view passphrase) {
    auto bytes = open(envelope, passphrase);
    return std::string(bytes.begin(), bytes.end());
}

Bytes decryptBinary(const json& envelope, std::string_view passphrase) { return open(envelope, passphrase); }

}  // namespace kelvra::storage
