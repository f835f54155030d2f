#pragma once
#include <string_view>

namespace kelvra::core {

// One line to standard error. Lines are written whole, so concurrent writers never interleave.
void log_line(std::string_view line);

// "[tag] message" — tag without brackets.
void log_tagged(std::string_view tag, std::string_view message);
void log_warn(std::string_view tag, std::string_view message);

}  // namespace kelvra::core
