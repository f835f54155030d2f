#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kelvra::storage {

// Milliseconds since the Unix epoch; stores take one so tests can set the time.
using Clock = std::function<std::int64_t()>;
std::int64_t system_now_ms();
// ISO 8601 in UTC with milliseconds ("2024-05-01T12:00:00.000Z"): how date values are stored.
std::string iso_time(std::int64_t ms);

}  // namespace kelvra::storage
