#pragma once
#include <filesystem>

namespace kelvra::core {

// The data directory: $KELVRA_DATA_DIR, else $XDG_DATA_HOME/kelvra, else ~/.local/share/kelvra.
// Created with mode 0700 on first use. Throws UserError when none of the three is set.
std::filesystem::path data_dir();

// Creates `dir` (and parents) and sets it to 0700.
void ensure_private_dir(const std::filesystem::path& dir);

}  // namespace kelvra::core
