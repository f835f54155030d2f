#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace kelvra::core {

// `bytes` as lower-case hex, two digits a byte: the one hex writer (digests, random tokens, ids).
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace kelvra::core
