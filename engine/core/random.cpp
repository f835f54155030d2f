#include "core/random.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace kelvra::core {

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("secure random source failed");
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buf) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string random_base36(std::size_t count) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        unsigned char buf[16];
        if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("secure random source failed");
        for (unsigned char b : buf)
            if (b < 252 && out.size() < count) out.push_back(digits[b % 36]);  // 252 = 7 × 36: unbiased
    }
    return out;
}

}  // namespace kelvra::core
