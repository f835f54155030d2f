#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace kelvra::storage {

using core::Bytes;
using AesKey = std::array<std::uint8_t, 32>;
using GcmNonce = std::array<std::uint8_t, 12>;
using Salt = std::array<std::uint8_t, 16>;

// AES-GCM refused the data: the tag did not verify (wrong passphrase or damaged data) or the
// value is not a well-formed envelope. Never carries key material.
class DecryptionError : public std::runtime_error {
public:
    explicit DecryptionError(const std::string& message) : std::runtime_error(message) {}
};

// The value every encrypting store keeps in place of plaintext. As JSON text:
// {"v": 2, "iv": [12 numbers], "salt": [16 numbers], "data": [ciphertext bytes + 16-byte tag]}.
// In a record the three byte fields are binary values (record_bytes.h); arrays of numbers, as
// records of the earlier text layout hold them, are read too.
struct EncryptedEnvelope {
    static constexpr int kVersion = 2;
    GcmNonce iv{};
    Salt salt{};
    Bytes data;  // ciphertext followed by the tag

    nlohmann::json to_json() const&;
    nlohmann::json to_json() &&;  // moves the ciphertext into the value
    // Reads an envelope; throws DecryptionError when `value` is not a well-formed one.
    static EncryptedEnvelope from_json(const nlohmann::json& value);
};

constexpr int kPbkdf2Iterations = 100000;

// A passphrase with the salt its new envelopes share. The salt is random, not secret, made with
// the passphrase and replaced with it, and kept where the passphrase lives (Passphrases for the
// automatic one, EncryptionSession for a custom one): records sealed under one passphrase then
// share one derived key, so opening a list of them costs one derivation, not one per record.
// The envelope still carries its salt, so every record opens on its own.
struct SealingPassphrase {
    std::string passphrase;
    Salt salt{};

    // The passphrase with a fresh random salt.
    static SealingPassphrase with_new_salt(std::string passphrase);

    SealingPassphrase() = default;
    SealingPassphrase(std::string p, const Salt& s) : passphrase(std::move(p)), salt(s) {}
    SealingPassphrase(const SealingPassphrase&) = default;
    SealingPassphrase(SealingPassphrase&&) = default;
    SealingPassphrase& operator=(const SealingPassphrase&) = default;
    SealingPassphrase& operator=(SealingPassphrase&&) = default;
    ~SealingPassphrase();  // wipes the passphrase
};

// A non-null object whose `v` equals 2 and that has the keys `iv`, `salt` and `data`.
bool isEncryptedEnvelope(const nlohmann::json& value);

// The one way to seal and open: a fresh IV from the secure random source, the passphrase's salt,
// and the record key from the process's key cache (EnvelopeKeys).
EncryptedEnvelope encryptString(std::string_view plaintext, const SealingPassphrase& sealing);
EncryptedEnvelope encryptBinary(std::span<const std::uint8_t> bytes, const SealingPassphrase& sealing);
// Any v2 envelope, whatever its salt (records sealed with a salt of their own open as before).
// Throw DecryptionError when the tag does not verify.
std::string decryptString(const EncryptedEnvelope& envelope, std::string_view passphrase);
Bytes decryptBinary(const EncryptedEnvelope& envelope, std::string_view passphrase);
// Same, straight from a stored JSON value (its ciphertext is not copied).
std::string decryptString(const nlohmann::json& envelope, std::string_view passphrase);
Bytes decryptBinary(const nlohmann::json& envelope, std::string_view passphrase);

// The process's one cache of record keys, by passphrase and salt. A key is derived once; callers
// that want it meanwhile wait for that derivation instead of starting their own. Keys of a few
// passphrases are kept (the automatic one and a custom one alternate), the least recently used
// dropped first; dropped and forgotten keys are wiped. Keys never leave the engine and are never
// logged.
class EnvelopeKeys {
public:
    static EnvelopeKeys& shared();

    AesKey key(std::string_view passphrase, std::span<const std::uint8_t> salt);
    // Wipes every kept key (a passphrase change, the data wipe).
    void forget();
    // Derivations done so far (tests and benchmarks count them).
    std::uint64_t derivations() const;

    static constexpr std::size_t kPassphrasesKept = 4;
    // Records sealed before salts were shared have one salt each; past this many keys for one
    // passphrase its keys are dropped and derived again on need.
    static constexpr std::size_t kKeysPerPassphrase = 100000;

private:
    struct Slot;
    struct Entry;
    EnvelopeKeys();
    ~EnvelopeKeys();
    std::shared_ptr<Slot> slot(std::string_view passphrase, std::span<const std::uint8_t> salt);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Entry>> entries_;  // most recently used last
    std::uint64_t derivations_ = 0;
};

// Forgets every kept key: EnvelopeKeys::shared().forget().
void forget_envelope_keys();

// PBKDF2-HMAC-SHA-256, 100000 iterations, 256-bit output: the derivation itself. Stores never call
// it; they go through EnvelopeKeys.
AesKey derive_record_key(std::string_view passphrase, std::span<const std::uint8_t> salt);
// The hash key: SHA-256 of the passphrase used directly as the AES-256 key (legacy annotation
// records and the export bundle).
AesKey deriveHashKey(std::string_view passphrase);

// AES-256-GCM with a caller's key and nonce; the output is the ciphertext followed by the tag.
Bytes aes_gcm_encrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext);
// Throws DecryptionError when the tag does not verify or `data` is shorter than a tag.
Bytes aes_gcm_decrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> data);

}  // namespace kelvra::storage
