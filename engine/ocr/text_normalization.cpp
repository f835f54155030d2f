/*
 * Reduces recognised text to the characters the invisible Helvetica layer can show, deciding code
 * point by code point: substitute, drop, blank or keep.
 */
#include "ocr/searchable_copy.h"

#include "core/utf8.h"

namespace kelvra::ocr {

namespace {

// What a typographic character is drawn as; nullptr when it is not one of them.
const char* replacement(char32_t c) {
    switch (c) {
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: return "\"";
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: return "-";
        case 0x2026: return "...";
        case 0x2022: case 0x2023: case 0x2043: return "*";
        case 0x2610: return "[ ]";
        case 0x2611: case 0x2612: case 0x2713: case 0x2714: case 0x2717: case 0x2718: return "[X]";
        default: return nullptr;
    }
}

bool removed_control(char32_t c) {
    // Tab, line feed and carriage return are left out here because they separate words; the caller
    // turns them into spaces, so "a\nb" gives "a b" while "a\fb" gives "ab".
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

}  // namespace

std::string normalize_ocr_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // No increment here: decoding moves `i` past each character.
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = core::next_code_point(utf8, i);
        // Must precede the range test below, which would blank these characters, all above U+00FF.
        if (const char* r = replacement(c)) {
            out += r;
        } else if (removed_control(c)) {
            continue;
        } else if (c < 0x20 || (c >= 0x80 && c <= 0x9F) || c > 0xFF) {
            out += ' ';
        } else {
            core::append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace kelvra::ocr
