#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelvra::core {

// The deepest nesting of arrays and objects taken from outside (command arguments, AI service
// answers). Ours and the service's own records nest a handful of levels; copying, comparing or
// printing a tree recurses once per level, so a deep one would overflow a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses JSON that came from outside the process. Like json::parse(text, nullptr, false): the
// result is discarded (`is_discarded()`) when the text is not JSON, and also when it nests deeper
// than kMaxJsonDepth. Parsing stops at the first level too deep, so no deep tree is ever built.
nlohmann::json parse_json(std::string_view text);

// Serialises an answer, an event or a line for the terminal. Text that is not valid UTF-8 (a file
// name from a foreign file system, a library's message quoting bytes of a file) is written with
// U+FFFD in place of each bad byte (core::utf8's rule) instead of throwing.
std::string json_text(const nlohmann::json& value, int indent = -1);

// The text of `object`'s member `key`; empty when `object` is not an object, has no such member
// or holds something else there (null, a number, …). For records from outside, whose optional
// texts may be missing or of another type.
std::string string_member(const nlohmann::json& object, const char* key);

}  // namespace kelvra::core
