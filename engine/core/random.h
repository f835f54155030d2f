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

}  // namespace kelvra::core
