#pragma once
#include <cstddef>
#include <string>

namespace kelvra::core {

// `bytes` bytes from the system's secure random source, as lower-case hex.
std::string random_hex(std::size_t bytes);
// `count` lower-case base-36 digits (0-9, a-z), unbiased, from the same source.
std::string random_base36(std::size_t count);

}  // namespace kelvra::core
