#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra::host_bridge {

// A plain file name from the name the page suggested for a download: only its last path
// component, without control characters, leading dots or surrounding spaces (so it can neither
// leave the folder nor hide itself); "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// Where a download named `suggested` goes in `dir`: "name.pdf" when free, else "name (1).pdf",
// "name (2).pdf", … — the first name nothing in `dir` uses (a dangling symbolic link counts as
// used). Throws std::runtime_error when no free name is found.
std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view suggested);

// Writes `bytes` to a new file in `dir` named as free_download_path chooses. The file is created
// exclusively, so a file that appears meanwhile under that name is never replaced: the next
// number is taken instead. Returns the path; throws std::runtime_error on failure (no partial
// file is left behind).
std::filesystem::path save_download(const std::filesystem::path& dir, std::string_view suggested,
                                    std::span<const std::uint8_t> bytes);

// The blob id of a download the page started from the engine ("kelvra://app/blob/<id>", the id
// percent-encoded), else nothing.
std::optional<std::string> app_blob_id(std::string_view uri);

}  // namespace kelvra::host_bridge
