#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Character classes and case mapping for page text. Decoding, encoding and UTF-16 lengths are
// core::utf8's.
namespace kelvra::text {

// White space as the view's regular expressions know it (\s): tab, line feed, vertical tab,
// form feed, carriage return, the space separators, U+2028, U+2029 and U+FEFF.
bool is_white_space(char32_t c);
// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool is_punctuation(char32_t c);

// Full Unicode lower-casing, independent of the locale (final sigma and "İ" included).
std::string to_lower(std::string_view utf8);

}  // namespace kelvra::text
