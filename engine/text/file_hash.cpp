/*
 * Computes a document's identity from its head, tail and size, for bytes in memory or a file on
 * disk. Both versions must feed the hash the same bytes in the same order, or one document would
 * get two identities.
 */
#include "text/file_hash.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/bytes.h"
#include "core/sha256.h"
#include "core/user_error.h"

namespace kelvra::text {

namespace {

constexpr std::uint64_t kPart = 65536;

}  // namespace

std::string computeFileHash(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    core::Sha256 sha;
    sha.update(bytes.data(), static_cast<std::size_t>(std::min(kPart, size)));
    // For 100000 bytes the tail starts at 34464, so it overlaps the head; up to 65536 bytes it
    // starts at 0 and is the whole content.
    const std::uint64_t tail = size > kPart ? size - kPart : 0;
    sha.update(bytes.data() + tail, static_cast<std::size_t>(size - tail));
    const std::string suffix = ":" + std::to_string(size);
    sha.update(suffix.data(), suffix.size());
    return sha.hex();
}

std::string computeFileHash(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!in || ec) throw UserError("The file cannot be read");
    auto read = [&](std::uint64_t offset, std::uint64_t len) {
        std::vector<char> buf(static_cast<std::size_t>(len));
        in.seekg(static_cast<std::streamoff>(offset));
        // A short read counts as a failure, for instance when the file shrank after its size was
        // taken.
        if (!in.read(buf.data(), static_cast<std::streamsize>(len))) throw UserError("The file cannot be read");
        return buf;
    };
    core::Sha256 sha;
    auto head = read(0, std::min(kPart, static_cast<std::uint64_t>(size)));
    sha.update(head.data(), head.size());
    const std::uint64_t tail_at = size > kPart ? size - kPart : 0;
    auto tail = read(tail_at, size - tail_at);
    sha.update(tail.data(), tail.size());
    const std::string suffix = ":" + std::to_string(size);
    sha.update(suffix.data(), suffix.size());
    return sha.hex();
}

}  // namespace kelvra::text
