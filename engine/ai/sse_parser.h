#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::ai {

// The most an unfinished event may hold. A "complete" event carries the whole answer, a few
// hundred kilobytes at most; a stream that sends more without a blank line is not one we can use.
inline constexpr std::size_t kMaxSseEventBytes = 8 << 20;

struct SseEvent {
    std::string type = "message";
    std::string data;
};

// Incremental server-sent-events framing. Bytes go in as they arrive; an event comes out only
// once the blank line after it has arrived. Lines end with LF or CRLF; a field is "name: value"
// or "name:value" (one space after the colon is dropped); lines starting with ":" are comments.
// Splitting happens on bytes (LF), which never occur inside a multi-byte UTF-8 sequence, so a
// character cut between reads is whole again by the time its event is complete. Each byte is
// scanned once, however the stream is cut.
class SseParser {
public:
    explicit SseParser(std::size_t max_pending = kMaxSseEventBytes) : max_pending_(max_pending) {}

    // The events completed by `bytes`, in order. Blocks without a data line are skipped. Once
    // the unfinished event passes `max_pending` bytes the parser drops it, reports `overflowed()`
    // and takes nothing more.
    std::vector<SseEvent> feed(std::string_view bytes);
    // Bytes of an unfinished event (dropped when the body ends).
    const std::string& pending() const { return buffer_; }
    bool overflowed() const { return overflowed_; }

private:
    std::size_t max_pending_;
    std::string buffer_;
    std::size_t scanned_ = 0;                                 // complete lines end before this
    std::vector<std::pair<std::size_t, std::size_t>> lines_;  // the unfinished block's lines
    bool overflowed_ = false;
};

}  // namespace kelvra::ai
