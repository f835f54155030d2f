/*
 * Builds each log line in full and writes it to standard error under one process-wide mutex; the
 * tagged and warning forms only compose text and hand it down to log_line.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kelvra::core {

namespace {
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void log_line(std::string_view line) {
    // The newline is joined on before the lock is taken, so a single fwrite carries the whole
    // line.
    std::string out(line);
    out.push_back('\n');
    std::lock_guard lock(log_mutex());
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void log_tagged(std::string_view tag, std::string_view message) {
    std::string out;
    out.reserve(tag.size() + message.size() + 3);
    out.append("[").append(tag).append("] ").append(message);
    log_line(out);
}

void log_warn(std::string_view tag, std::string_view message) {
    std::string out("warning: ");
    out.append(message);
    log_tagged(tag, out);
}

}  // namespace kelvra::core
