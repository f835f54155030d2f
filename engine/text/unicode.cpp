/*
 * Classifies characters and lower-cases text, taking punctuation and case mapping from ICU and
 * white space from a fixed list.
 */
#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvra::text {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            // U+200B lies just outside this range, so it does not split a token.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Symbols such as "$" and "+" are not punctuation and stay in tokens.
bool is_punctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }

std::string to_lower(std::string_view utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace kelvra::text
