#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 helpers for page text. Lengths and offsets that the view sees count UTF-16 code units,
// the unit of the view's own strings, so that "characters" mean the same on both sides.
namespace kelvra::text {

// The code points of `utf8`; a malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// White space as the view's regular expressions know it (\s): tab, line feed, vertical tab,
// form feed, carriage return, the space separators, U+2028, U+2029 and U+FEFF.
bool is_white_space(char32_t c);
// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool is_punctuation(char32_t c);

// The length of `utf8` in UTF-16 code units.
std::size_t utf16_length(std::string_view utf8);

// Full Unicode lower-casing, independent of the locale (final sigma and "İ" included).
std::string to_lower(std::string_view utf8);

}  // namespace kelvra::text
