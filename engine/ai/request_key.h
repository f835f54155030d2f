#pragma once
#include <sstream>
#include <string>

namespace kelvra::ai {

// `requestKey`: the operation kind and its parts joined with ":" ("chat:<fileHash>:qa"). Two
// requests with the same key are one request to the queue.
template <typename... Parts>
std::string request_key(const std::string& kind, const Parts&... parts) {
    std::ostringstream out;
    out << kind;
    ((out << ':' << parts), ...);
    return out.str();
}

}  // namespace kelvra::ai
