#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Shared by the fuzz targets (fuzz/README.md): reading an input as a few parameters followed by
// a payload, and reporting a broken property.
namespace kelvra::fuzz {

// Parameters come off the front of the input, one byte or a length-prefixed text at a time; the
// payload is whatever is left. An exhausted input reads as zeros and empty texts, so every input
// is valid and short inputs still reach the payload's code.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return byte() & 1; }
    // A value in [lo, hi] from one or two bytes.
    int in_range(int lo, int hi) {
        const unsigned span = static_cast<unsigned>(hi - lo) + 1;
        unsigned v = byte();
        if (span > 256) v = (v << 8) | byte();
        return lo + static_cast<int>(v % span);
    }
    // A value in [0, 1] in steps of 1/255.
    double fraction() { return byte() / 255.0; }
    // One length byte (at most `max`), then that many bytes.
    std::string text(std::size_t max = 255) {
        const std::size_t n = std::min<std::size_t>({byte(), max, size_ - pos_});
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string_view rest() {
        std::string_view out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return out;
    }
    std::vector<std::uint8_t> rest_bytes() {
        std::vector<std::uint8_t> out(data_ + pos_, data_ + size_);
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A property the target checks does not hold: say which, then abort so libFuzzer (or the replay)
// reports the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// Set by the replay with --verbose: targets then print each input's outcome (the damaged-PDF test
// shows which error each file ended with).
inline bool verbose() { return std::getenv("KELVRA_FUZZ_VERBOSE") != nullptr; }

}  // namespace kelvra::fuzz
