#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::ai {

struct SseEvent {
    std::string type = "message";
    std::string data;
};

// Incremental server-sent-events framing. Bytes go in as they arrive; an event comes out only
// once the blank line after it has arrived. Splitting happens on bytes ("\n\n"), which never
// occur inside a multi-byte UTF-8 sequence, so a character cut between reads is whole again by
// the time its event is complete.
class SseParser {
public:
    // The events completed by `bytes`, in order. Blocks without a data line are skipped.
    std::vector<SseEvent> feed(std::string_view bytes);
    // Bytes of an unfinished event (dropped when the body ends).
    const std::string& pending() const { return buffer_; }

private:
    std::string buffer_;
};

}  // namespace kelvra::ai
