#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The engine's one text-encoding module: UTF-8 in and out, lengths as the view counts them
// (UTF-16 code units), cutting text short, and the WinAnsi byte set of the standard PDF fonts.
//
// One rule for malformed input, everywhere: a byte that does not start a well-formed sequence
// (shortest form, a Unicode scalar value, at most U+10FFFF, every continuation byte present)
// stands for one U+FFFD, and reading resumes at the next byte. So a stray continuation byte, the
// lead of a cut-off sequence, each byte of an overlong form or of an encoded surrogate is one
// U+FFFD; it decodes to one character, counts one UTF-16 unit and one character when truncating.
// Text from MuPDF, the view (JSON) and our own writers is well-formed; the rule matters for file
// names, command-line input and library messages.
namespace kelvra::core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at `s[i]` and the bytes it takes; `valid` is false for a malformed byte, which
// reads as U+FFFD with length 1. `i` must be inside `s`.
struct CodePointAt {
    char32_t value;
    std::size_t length;
    bool valid;
};

inline CodePointAt code_point_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return {c, 1, true};
    constexpr CodePointAt bad{kReplacementCharacter, 1, false};
    std::size_t len;
    char32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return bad;  // a continuation byte, C0/C1 (always overlong) or F5–FF (past U+10FFFF)
    }
    if (s.size() - i < len) return bad;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, len, true};
}

// Decodes the code point that starts at `s[i]` and moves `i` past it (by one byte for a malformed
// one, which gives U+FFFD), so a loop over a string ends.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    const CodePointAt at = code_point_at(s, i);
    i += at.length;
    return at.value;
}

// Appends code point `c` as UTF-8; values that are not Unicode scalar values become U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code points of `utf8`.
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u32string_view text);

// Whether `s` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view s);

// `s` with every malformed byte replaced by U+FFFD: text from outside (a library's error message,
// a file name, a name inside a PDF) made safe for JSON and the view. Valid text comes back unchanged.
std::string valid_utf8(std::string_view s);

// UTF-16 code units of one code point.
inline std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The code points of `utf8` (a malformed byte counts one).
std::size_t code_point_count(std::string_view utf8);

// The length of `utf8` in UTF-16 code units, the unit of the view's strings: two for a code point
// past U+FFFF, one for any other (a malformed byte included).
std::size_t utf16_length(std::string_view utf8);

// The longest prefix of `utf8` at most `max_units` UTF-16 code units long (a view's string cut
// with slice), never ending inside a code point.
std::string_view utf16_prefix(std::string_view utf8, std::size_t max_units);

// The longest prefix of `utf8` holding at most `max_code_points` code points; never ends inside a
// well-formed sequence. The bytes are kept as they are (no replacement).
std::string_view truncate_utf8(std::string_view utf8, std::size_t max_code_points);

// The WinAnsi byte for a code point, or -1 when WinAnsi has none (control characters included).
int win_ansi_byte(char32_t c);
// The code point a WinAnsi byte stands for, or 0 when the byte is unused.
char32_t win_ansi_char(int byte);
// Text for a standard font (Helvetica, Times, Courier), which are referenced by name and read
// their string bytes as WinAnsi. Throws UserError naming the first character WinAnsi lacks.
std::string encode_win_ansi(std::string_view utf8);
// The same for text that must be drawn whatever it holds: line breaks and tabs become spaces,
// characters WinAnsi lacks become '?'.
std::string encode_win_ansi_lossy(std::string_view utf8);

}  // namespace kelvra::core
