#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra::core {

// Appends code point `c` as UTF-8; values that are not Unicode scalar values become U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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

// Decodes the code point that starts at `s[i]` and moves `i` past it. A malformed sequence
// (a stray or missing continuation byte, an overlong form, a surrogate, a value above U+10FFFF)
// gives U+FFFD; `i` always moves forward, so a loop over a string ends.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    const std::size_t n = s.size();
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    auto cont = [&](std::size_t at) { return at < n && (byte(at) & 0xC0) == 0x80; };
    const unsigned char c = byte(i);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
        cp = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        cp = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        len = 3;
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        cp = ((c & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
        len = 4;
        if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += len;
    return cp;
}

// `s` with every malformed sequence replaced by U+FFFD: text from outside (a library's error
// message, a file name, a name inside a PDF) made safe for JSON and the view. Valid text comes
// back unchanged.
inline std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(s, i);
        // A real U+FFFD in the input is kept as its own bytes; anything else decoded to it is replaced.
        if (c == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD")
            append_utf8(out, 0xFFFD);
        else
            out.append(s.substr(start, i - start));
    }
    return out;
}

}  // namespace kelvra::core
