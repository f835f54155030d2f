/*
 * Walks the lower-cased text by code point and cuts a token at white space or punctuation, so
 * "Hello, World" gives "hello" and "world".
 */
#include "text/tokenizer.h"

#include "core/utf8.h"
#include "text/unicode.h"

namespace kelvra::text {

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char32_t c : core::decode_utf8(to_lower(text))) {
        if (is_white_space(c) || is_punctuation(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has no guaranteed content, hence the clear.
            current.clear();
        } else {
            core::append_utf8(current, c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

}  // namespace kelvra::text
