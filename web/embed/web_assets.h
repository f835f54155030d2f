#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvra {

// The web view's files, compiled into the executable; path without leading "/".
std::optional<std::string_view> find_asset(std::string_view path);
std::size_t asset_count();

}  // namespace kelvra
