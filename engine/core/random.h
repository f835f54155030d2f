#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvra::core {

// Fills `out` from the system's secure random source (OpenSSL's); throws when it fails.
void random_bytes(std::span<std::uint8_t> out);

// `bytes` bytes from that source, as lower-case hex.
std::string random_hex(std::size_t bytes);
// `count` lower-case base-36 digits (0-9, a-z), unbiased, from the same source.
std::string random_base36(std::size_t count);

}  // namespace kelvra::core
