#pragma once
#include <cstddef>

struct fz_context;

namespace kelvra::pdf {

// The most each private context keeps in MuPDF's store (decoded images, fonts, parsed objects
// it may drop again). MuPDF's default, 256 MB, times the handles of every open document and
// edit would be gigabytes; a page's worth of decoded images fits in this.
inline constexpr std::size_t kMaxStorePerContext = 64 << 20;

// A context of its own, sharing nothing (no locks, its own store and caches) with any other: what
// each document handle uses, so that handles read on different threads never contend for
// MuPDF's global locks. Use it on one thread at a time; drop it with fz_drop_context. Throws
// std::runtime_error when MuPDF cannot create it.
fz_context* new_private_context();

}  // namespace kelvra::pdf
