/*
 * Converts text between UTF-8, code points and single WinAnsi bytes. Encoding first decodes the
 * UTF-8 and then looks up each code point. Both lookup directions share one table for 0x80–0x9F
 * and treat the other printable ranges as identity, so a change to the table affects both.
 */
#include "editing/win_ansi.h"

#include <cstdio>

#include "core/user_error.h"
#include "core/utf8.h"

namespace kelvra::editing {

namespace {

// WinAnsi 0x80–0x9F hold typographic characters instead of the C1 controls.
constexpr struct {
    char32_t cp;
    int byte;
} kHigh[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
             {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
             {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
             {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
             {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
}  // namespace

// A bad sequence yields one U+FFFD and skips a single byte, so decoding resumes at the next byte:
// a text ending in the cut-off pair E2 82 gives two U+FFFD.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits; each continuation byte then adds six. E2 82 AC goes
        // 0x2, 0x82, 0x20AC.
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        // A longer form than the value needs is refused, so C0 80 does not decode to NUL.
        const bool overlong = (len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
        if (!ok || overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

int win_ansi_byte(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (const auto& h : kHigh)
        if (h.cp == c) return h.byte;
    return -1;
}

char32_t win_ansi_char(int byte) {
    if ((byte >= 0x20 && byte <= 0x7E) || (byte >= 0xA0 && byte <= 0xFF)) return static_cast<char32_t>(byte);
    for (const auto& h : kHigh)
        if (h.byte == byte) return h.cp;
    // No WinAnsi byte maps to code point 0, so 0 is unambiguous; 0x81 is one byte that ends here.
    return 0;
}

// Malformed UTF-8 also throws, because its U+FFFD has no WinAnsi byte, and so do tabs and line
// breaks.
std::string encode_win_ansi(std::string_view utf8) {
    std::string out;
    for (char32_t c : decode_utf8(utf8)) {
        const int b = win_ansi_byte(c);
        if (b < 0) {
            std::string shown;
            core::append_utf8(shown, c);
            char code[16];
            std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(c));
            throw UserError("WinAnsi cannot encode \"" + shown + "\" (" + code + ")");
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

}  // namespace kelvra::editing
