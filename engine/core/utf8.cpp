/*
 * Walks UTF-8 strings one code point at a time to convert, check, measure and cut them, and maps
 * code points to and from WinAnsi bytes. The loops that read UTF-8 all step through code_point_at
 * or next_code_point, so they agree on where a character ends. Those helpers read the byte at the
 * index without a bounds check, so each loop tests the index first. The two WinAnsi encoders share
 * win_ansi_byte and differ in how they treat a character it rejects.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstdio>

#include "core/user_error.h"

namespace kelvra::core {

namespace {

// WinAnsi 0x80–0x9F hold typographic characters instead of the C1 controls.
constexpr struct {
    char32_t cp;
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no row, which is how win_ansi_char comes to return 0
    // for them.
    int byte;
} kWinAnsiHigh[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
                    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
                    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
                    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
                    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};

// The bytes WinAnsi and Unicode agree on: printable ASCII and Latin-1.
bool win_ansi_identity(std::uint32_t v) { return (v >= 0x20 && v <= 0x7E) || (v >= 0xA0 && v <= 0xFF); }

}  // namespace

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound and the string
    // never regrows.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const CodePointAt at = code_point_at(s, i);
        if (!at.valid) return false;
        i += at.length;
    }
    return true;
}

std::string valid_utf8(std::string_view s) {
    std::string out;
    // Only a first estimate: U+FFFD takes three bytes, so one bad byte between two letters turns 3
    // bytes into 5.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const CodePointAt at = code_point_at(s, i);
        if (at.valid)
            out.append(s.substr(i, at.length));
        else
            append_utf8(out, kReplacementCharacter);
        i += at.length;
    }
    return out;
}

std::size_t code_point_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) i += code_point_at(s, i).length;
    return count;
}

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) units += utf16_units(next_code_point(s, i));
    return units;
}

std::string_view utf16_prefix(std::string_view s, std::size_t max_units) {
    std::size_t used = 0, i = 0;
    while (i < s.size()) {
        // `next` runs ahead while `i` stays at the last boundary that fits. With "a" followed by
        // U+1F600 and a limit of 2, the second character would bring the count to 3, so the prefix
        // is just "a".
        std::size_t next = i;
        std::size_t width = utf16_units(next_code_point(s, next));
        if (used + width > max_units) break;
        used += width;
        i = next;
    }
    return s.substr(0, i);
}

std::string_view truncate_utf8(std::string_view s, std::size_t max_code_points) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < max_code_points; ++count) i += code_point_at(s, i).length;
    // The result is a view into the caller's bytes and must not outlive them.
    return s.substr(0, i);
}

int win_ansi_byte(char32_t c) {
    // Control characters fail this test and have no row in the table, so U+0080 gives -1 while
    // U+20AC gives 0x80.
    if (win_ansi_identity(c)) return static_cast<int>(c);
    for (const auto& h : kWinAnsiHigh)
        if (h.cp == c) return h.byte;
    return -1;
}

char32_t win_ansi_char(int byte) {
    if (byte >= 0 && win_ansi_identity(static_cast<std::uint32_t>(byte))) return static_cast<char32_t>(byte);
    for (const auto& h : kWinAnsiHigh)
        if (h.byte == byte) return h.cp;
    return 0;
}

std::string encode_win_ansi(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next_code_point(utf8, i);
        const int b = win_ansi_byte(c);
        // A malformed input byte has already become U+FFFD here, which WinAnsi lacks, so it throws
        // as well and is reported as 0xfffd.
        if (b < 0) {
            std::string shown;
            append_utf8(shown, c);
            char code[16];
            std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(c));
            throw UserError("WinAnsi cannot encode \"" + shown + "\" (" + code + ")");
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

std::string encode_win_ansi_lossy(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next_code_point(utf8, i);
        // The three white-space controls are caught first because win_ansi_byte would return -1
        // for them and they would print as '?'. Each code point gives exactly one byte, so a CR LF
        // pair becomes two spaces.
        const int b = c == '\t' || c == '\n' || c == '\r' ? ' ' : win_ansi_byte(c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

}  // namespace kelvra::core
