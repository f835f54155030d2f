/*
 * Draws bytes from OpenSSL's generator and spells them as hex or base-36 text. Both text forms go
 * through random_bytes, so its exception reaches their callers too.
 */
#include "core/random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "core/bytes.h"
#include "core/hex.h"

namespace kelvra::core {

void random_bytes(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("secure random source failed");
}

std::string random_hex(std::size_t bytes) {
    Bytes buf(bytes);
    random_bytes(buf);
    return to_hex(buf);
}

std::string random_base36(std::size_t count) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        std::uint8_t buf[16];
        random_bytes(buf);
        // Bytes 252 to 255 are dropped, as they would make the digits 0 to 3 likelier; 251 still
        // counts and gives 251 % 36 = 35, 'z'. A round can thus add fewer than 16 digits, and the
        // outer loop draws again.
        for (std::uint8_t b : buf)
            if (b < 252 && out.size() < count) out.push_back(digits[b % 36]);  // 252 = 7 × 36: unbiased
    }
    return out;
}

}  // namespace kelvra::core
