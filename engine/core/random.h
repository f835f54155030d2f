#pragma once
#include <cstddef>
#include <string>

namespace kelvra::core {

// `bytes` bytes from the system's secure random source, as lower-case hex.
std::string random_hex(std::size_t bytes);

}  // namespace kelvra::core
