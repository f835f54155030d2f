#pragma once
#include <string>
#include <string_view>

namespace kelvra::editing {

// UTF-8 → code points; malformed sequences become U+FFFD.
std::u32string decode_utf8(std::string_view utf8);

// The WinAnsi byte for a code point, or -1 when WinAnsi has none (control characters included).
int win_ansi_byte(char32_t c);
// The code point a WinAnsi byte stands for, or 0 when the byte is unused.
char32_t win_ansi_char(int byte);

// Text for a standard font (Helvetica, Times, Courier), which are referenced by name and read
// their string bytes as WinAnsi. Throws UserError naming the first character WinAnsi lacks.
std::string encode_win_ansi(std::string_view utf8);

}  // namespace kelvra::editing
