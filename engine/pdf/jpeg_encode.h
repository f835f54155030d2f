#pragma once
#include <cstdint>
#include <vector>

namespace kelvra::pdf {

// Encodes 8-bit RGB rows (`components` 3) or grey rows (`components` 1), `stride` bytes apart, as a
// baseline JPEG at `quality` (1..100).
std::vector<std::uint8_t> encode_jpeg(const unsigned char* rgb, int width, int height, int stride, int quality,
                                      int components = 3);

}  // namespace kelvra::pdf
