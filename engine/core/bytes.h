#pragma once
#include <cstdint>
#include <vector>

namespace kelvra::core {

// A file's or a record's bytes: the one byte-buffer type (other areas name it with `using`).
using Bytes = std::vector<std::uint8_t>;

}  // namespace kelvra::core
