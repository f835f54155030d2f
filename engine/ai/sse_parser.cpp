/*
 * Cuts a byte stream into server-sent events. feed() appends bytes to a buffer and records each
 * finished line as an offset and length; a blank line hands the recorded lines to parse_block().
 * Whatever follows the last blank line stays buffered for the next call.
 */
#include "ai/sse_parser.h"

#include <optional>

namespace kelvra::ai {

namespace {

// One block between blank lines: "event" sets the type, "data" the data (a later data line
// replaces an earlier one); other fields and comments are ignored.
std::optional<SseEvent> parse_block(std::string_view buffer, const std::vector<std::pair<std::size_t, std::size_t>>& lines) {
    SseEvent event;
    bool has_data = false;
    for (auto [start, length] : lines) {
        std::string_view line = buffer.substr(start, length);
        const auto colon = line.find(':');
        if (colon == 0) continue;  // a comment
        // Without a colon the whole line is the field name, so a bare "data" line counts as data
        // with an empty value.
        std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (field == "event") {
            event.type = std::string(value);
        } else if (field == "data") {
            event.data = std::string(value);
            has_data = true;
        }
    }
    if (!has_data) return std::nullopt;
    return event;
}

}  // namespace

std::vector<SseEvent> SseParser::feed(std::string_view bytes) {
    std::vector<SseEvent> out;
    if (overflowed_) return out;
    buffer_.append(bytes);
    std::size_t block_start = 0;  // where the unfinished block begins
    for (;;) {
        const auto nl = buffer_.find('\n', scanned_);
        if (nl == std::string::npos) break;
        std::size_t length = nl - scanned_;
        if (length > 0 && buffer_[nl - 1] == '\r') --length;
        if (length > 0) {
            lines_.emplace_back(scanned_, length);
        } else {
            // The event copies its strings out of buffer_, so the erase below cannot invalidate
            // them.
            if (auto e = parse_block(buffer_, lines_)) out.push_back(std::move(*e));
            lines_.clear();
            block_start = nl + 1;
        }
        scanned_ = nl + 1;
    }
    if (block_start > 0) {
        // After "data: a\n\nda" the block starts at 9: nine bytes go, "da" remains and scanned_
        // falls from 9 to 0. Recorded lines shift by the same amount.
        buffer_.erase(0, block_start);
        scanned_ -= block_start;
        for (auto& line : lines_) line.first -= block_start;
    }
    // Measured after finished blocks are removed, so only the unfinished one counts. Events
    // completed by this call are still returned.
    if (buffer_.size() > max_pending_) {
        overflowed_ = true;
        // Swapping with an empty string releases the memory, which clear() need not do.
        std::string().swap(buffer_);
        lines_.clear();
        scanned_ = 0;
    }
    return out;
}

}  // namespace kelvra::ai
