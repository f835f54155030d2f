#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvra::cli {

// The whole file, for subcommands that take a document; throws UserError("The file cannot be
// read") when it cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> read_input_file(const std::string& path);

// Writes `bytes` to `path` (replacing it); throws UserError("The file cannot be written: PATH").
void write_output_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kelvra::cli
