#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kelvra::text {

// The document identity: 64 lower-case hex digits, the SHA-256 of the file's first 64 KiB, its
// last 64 KiB and ":" + its size in decimal. A file of 64 KiB or less contributes its bytes twice;
// files that differ only in their middle share an identity.
std::string computeFileHash(std::span<const std::uint8_t> bytes);
// The same for a file on disk, reading only its head and tail. Throws UserError("The file cannot
// be read") when it cannot be read.
std::string computeFileHash(const std::filesystem::path& file);

}  // namespace kelvra::text
