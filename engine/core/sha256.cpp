/*
 * Wraps an OpenSSL digest context: the constructor starts it, update feeds it and hex closes it,
 * each turning a failed call into an exception. sha256_hex runs the three steps over a single
 * buffer.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/hex.h"

namespace kelvra::core {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

void Sha256::update(const void* data, std::size_t len) {
    if (EVP_DigestUpdate(ctx_.get(), data, len) != 1) throw std::runtime_error("SHA-256 failed");
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Finalising ends the context and nothing here starts it again, so hex() must be the last call
    // on an object. `len` comes back as 32, which gives the 64 digits.
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &len) != 1) throw std::runtime_error("SHA-256 failed");
    return to_hex(std::span<const std::uint8_t>(digest, len));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

}  // namespace kelvra::core
