// The AI stream's event framing with the bytes cut at fuzzed points. Input: a count of cuts and
// their positions (two bytes each), then the stream.
//
// Property: the events, and the bytes left pending, are the same however the stream is cut.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/sse_parser.h"
#include "fuzz_input.h"

using namespace kelvra;

namespace {
std::string describe(const std::vector<ai::SseEvent>& events) {
    std::string out;
    for (const auto& e : events) out += "[" + e.type + "|" + e.data + "]";
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    std::vector<std::size_t> cuts;
    for (int n = in.byte() % 16; n > 0; --n) cuts.push_back((std::size_t{in.byte()} << 8) | in.byte());
    const std::string_view stream = in.rest();
    for (auto& c : cuts) c %= stream.size() + 1;
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(stream.size());

    ai::SseParser whole;
    const auto expected = whole.feed(stream);

    ai::SseParser pieces;
    std::vector<ai::SseEvent> got;
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        for (auto& e : pieces.feed(stream.substr(from, to - from))) got.push_back(std::move(e));
        from = to;
    }
    const bool same = got.size() == expected.size() &&
                      std::equal(got.begin(), got.end(), expected.begin(), [](const auto& a, const auto& b) {
                          return a.type == b.type && a.data == b.data;
                      });
    if (!same) fuzz::fail("cut stream gave " + describe(got) + ", whole stream " + describe(expected));
    fuzz::check(pieces.pending() == whole.pending(), "cut stream left other bytes pending");
    return 0;
}
