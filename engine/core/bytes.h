#pragma once
// Kept to C++17: the qpdf packing step, which clang 14 compiles as C++17, includes it.
#include <cstdint>
#include <vector>

namespace kelvra::core {

// A file's or a record's bytes: the one byte-buffer type (other areas name it with `using`).
using Bytes = std::vector<std::uint8_t>;

}  // namespace kelvra::core
