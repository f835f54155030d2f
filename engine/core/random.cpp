#include "core/random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "core/bytes.h"

namespace kelvra::core {

void random_bytes(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("secure random source failed");
}

std::string random_hex(std::size_t bytes) {
    Bytes buf(bytes);
    random_bytes(buf);
    return to_hex(buf);
}

}  // namespace kelvra::core
