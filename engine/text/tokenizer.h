#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::text {

// The lower-cased text split at every run of white space or Unicode punctuation; empty pieces
// dropped. Lower-casing and the punctuation classes come from ICU.
std::vector<std::string> tokenize(std::string_view text);

}  // namespace kelvra::text
