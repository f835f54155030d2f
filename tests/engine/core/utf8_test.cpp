// The one rule for malformed UTF-8: every byte that does not start a well-formed sequence is one
// U+FFFD, for decoding, UTF-16 lengths, truncation, cleaning and JSON output alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/user_error.h"
#include "core/utf8.h"

using namespace kelvra;

namespace {

constexpr char32_t R = core::kReplacementCharacter;

struct Case {
    const char* what;
    std::string bytes;
    std::u32string decoded;
    std::size_t utf16;
    std::string first;  // truncate_utf8(bytes, 1)
};

const Case kCases[] = {
    {"ASCII", "Ab", U"Ab", 2, "A"},
    {"two bytes", "\xC3\xA9x", U"\u00E9x", 2, "\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", U"\u20AC", 1, "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x98\x80!", U"\U0001F600!", 3, "\xF0\x9F\x98\x80"},
    {"a real U+FFFD", "\xEF\xBF\xBD", {R}, 1, "\xEF\xBF\xBD"},
    {"stray continuation", "a\x80" "b", {U'a', R, U'b'}, 3, "a"},
    {"stray continuation first", "\xBF\xC3\xA9", {R, 0xE9}, 2, "\xBF"},
    {"overlong two bytes", "\xC0\xAF", {R, R}, 2, "\xC0"},
    {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}, 3, "\xE0"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", {R, R, R, R}, 4, "\xF0"},
    {"truncated at the end", "x\xE2\x82", {U'x', R, R}, 3, "x"},
    {"truncated before ASCII", "\xE2\x82" "A", {R, R, U'A'}, 3, "\xE2"},
    {"truncated four bytes", "\xF0\x9F\x98", {R, R, R}, 3, "\xF0"},
    {"high surrogate encoded", "\xED\xA0\x80", {R, R, R}, 3, "\xED"},
    {"low surrogate encoded", "\xED\xBF\xBF", {R, R, R}, 3, "\xED"},
    {"past U+10FFFF (F4)", "\xF4\x90\x80\x80", {R, R, R, R}, 4, "\xF4"},
    {"past U+10FFFF (F5)", "\xF5\x80\x80\x80", {R, R, R, R}, 4, "\xF5"},
    {"lead byte FF", "\xFF", {R}, 1, "\xFF"},
    {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", 2, "\xF4\x8F\xBF\xBF"},
    {"empty", "", U"", 0, ""},
};

}  // namespace

TEST(Utf8, OneRuleForMalformedInput) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::decode_utf8(c.bytes), c.decoded);
        EXPECT_EQ(core::utf16_length(c.bytes), c.utf16);
        EXPECT_EQ(core::code_point_count(c.bytes), c.decoded.size());
        EXPECT_EQ(core::truncate_utf8(c.bytes, 1), c.first);
        EXPECT_EQ(core::truncate_utf8(c.bytes, c.decoded.size()), c.bytes);  // every byte counted once

        // Cleaning and JSON output replace exactly what decoding replaces.
        const std::string clean = core::encode_utf8(c.decoded);
        EXPECT_EQ(core::valid_utf8(c.bytes), clean);
        EXPECT_EQ(core::is_valid_utf8(c.bytes), clean == c.bytes);
        const nlohmann::json raw = {{c.bytes, c.bytes}}, cleaned = {{clean, clean}};
        EXPECT_EQ(core::json_text(raw), cleaned.dump());
    }
}

TEST(Utf8, AppendReplacesWhatIsNotAScalarValue) {
    struct {
        char32_t c;
        const char* utf8;
    } cases[] = {{U'A', "A"}, {0x7FF, "\xDF\xBF"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
                 {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"}};
    for (const auto& c : cases) {
        std::string out;
        core::append_utf8(out, c.c);
        EXPECT_EQ(out, c.utf8) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(WinAnsi, TableRoundTripsAndRefusesWhatItLacks) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = core::win_ansi_char(b);
        if (c != 0) {
            EXPECT_EQ(core::win_ansi_byte(c), b) << b;
        }
    }
    struct {
        char32_t c;
        int byte;
    } cases[] = {{U'A', 0x41}, {0xE9, 0xE9}, {0x20AC, 0x80}, {0x2014, 0x97}, {0x0178, 0x9F},
                 {U'\t', -1},  {0x7F, -1},   {0x81, -1},     {0x4E2D, -1},  {R, -1}};
    for (const auto& c : cases) EXPECT_EQ(core::win_ansi_byte(c.c), c.byte) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(core::win_ansi_char(0x81), 0u);  // unused in WinAnsi

    EXPECT_EQ(core::encode_win_ansi("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xE9 \x80");
    // A malformed byte is U+FFFD, which WinAnsi lacks: named, not passed through as a Latin-1 byte.
    try {
        core::encode_win_ansi("a\xE9z");
        FAIL() << "expected UserError";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "WinAnsi cannot encode \"\xEF\xBF\xBD\" (0xfffd)");
    }
    // The lossy form draws whatever it is given on one line: breaks as spaces, the rest as '?'.
    EXPECT_EQ(core::encode_win_ansi_lossy("Caf\xC3\xA9\n\xE4\xB8\xAD\ta\xE9z"), "Caf\xE9 ? a?z");
}
