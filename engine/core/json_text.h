#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelvra::core {

// Serialises an answer, an event or a line for the terminal. Text that is not valid UTF-8 (a file
// name from a foreign file system, a library's message quoting bytes of a file) is written with
// U+FFFD in place of the bad bytes instead of throwing.
std::string json_text(const nlohmann::json& value, int indent = -1);

}  // namespace kelvra::core
