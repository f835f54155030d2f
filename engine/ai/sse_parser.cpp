#include "ai/sse_parser.h"

#include <optional>

namespace kelvra::ai {

namespace {
// One block between blank lines: "event: " sets the type, "data: " the data (a later data line
// replaces an earlier one).
std::optional<SseEvent> parse_block(std::string_view block) {
    SseEvent event;
    bool has_data = false;
    while (!block.empty()) {
        auto nl = block.find('\n');
        auto line = block.substr(0, nl);
        block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
        if (line.rfind("event: ", 0) == 0) {
            event.type = std::string(line.substr(7));
        } else if (line.rfind("data: ", 0) == 0) {
            event.data = std::string(line.substr(6));
            has_data = true;
        }
    }
    if (!has_data) return std::nullopt;
    return event;
}
}  // namespace

std::vector<SseEvent> SseParser::feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<SseEvent> out;
    std::size_t start = 0;
    for (;;) {
        auto end = buffer_.find("\n\n", start);
        if (end == std::string::npos) break;
        std::string_view block(buffer_.data() + start, end - start);
        if (block.find_first_not_of(" \t\r\n") != std::string_view::npos)
            if (auto e = parse_block(block)) out.push_back(std::move(*e));
        start = end + 2;
    }
    buffer_.erase(0, start);
    return out;
}

}  // namespace kelvra::ai
