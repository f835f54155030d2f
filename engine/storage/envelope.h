#pragma once
#include <array>
#include <cstdint>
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
    std::array<std::uint8_t, 16> salt{};
    Bytes data;  // ciphertext followed by the tag

    nlohmann::json toJson() const&;
    nlohmann::json toJson() &&;  // moves the ciphertext into the value
    // Reads an envelope; throws DecryptionError when `value` is not a well-formed one.
    static EncryptedEnvelope fromJson(const nlohmann::json& value);
};

constexpr int kPbkdf2Iterations = 100000;

// A non-null object whose `v` equals 2 and that has the keys `iv`, `salt` and `data`.
bool isEncryptedEnvelope(const nlohmann::json& value);

// Fresh salt and IV from the secure random source; the record key is derived per envelope
// (PBKDF2-HMAC-SHA-256 over the passphrase's UTF-8 bytes), never cached.
EncryptedEnvelope encryptString(std::string_view plaintext, std::string_view passphrase);
EncryptedEnvelope encryptBinary(std::span<const std::uint8_t> bytes, std::string_view passphrase);
// Throw DecryptionError when the tag does not verify.
std::string decryptString(const EncryptedEnvelope& envelope, std::string_view passphrase);
Bytes decryptBinary(const EncryptedEnvelope& envelope, std::string_view passphrase);
// Same, straight from a stored JSON value (its ciphertext is not copied).
std::string decryptString(const nlohmann::json& envelope, std::string_view passphrase);
Bytes decryptBinary(const nlohmann::json& envelope, std::string_view passphrase);

// PBKDF2-HMAC-SHA-256, 100000 iterations, 256-bit output.
AesKey deriveRecordKey(std::string_view passphrase, std::span<const std::uint8_t> salt);
// The hash key: SHA-256 of the passphrase used directly as the AES-256 key (legacy annotation
// records and the export bundle).
AesKey deriveHashKey(std::string_view passphrase);

// AES-256-GCM with a caller's key and nonce; the output is the ciphertext followed by the tag.
Bytes aesGcmEncrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext);
// Throws DecryptionError when the tag does not verify or `data` is shorter than a tag.
Bytes aesGcmDecrypt(const AesKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> data);

// `n` bytes from the system's secure random source.
void secureRandom(std::span<std::uint8_t> out);

}  // namespace kelvra::storage
