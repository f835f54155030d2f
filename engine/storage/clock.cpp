/*
 * Reads the system clock and turns millisecond times into UTC text.
 */
#include "storage/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvra::storage {

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_time(std::int64_t ms) {
    // Rounds down, not towards zero, so the remainder stays within 0 to 999: for -1, secs is -1
    // and rem is 999.
    std::int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    auto rem = static_cast<int>(ms - secs * 1000);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, rem);
    return buf;
}

}  // namespace kelvra::storage
