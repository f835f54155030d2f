/*
 * Reduces a suggested download name to a plain one, tries it with rising numbers, and reads blob
 * ids out of app links. Looking for a free path and saving a download run the same search
 * separately: the first tests what the folder holds, the second lets the creating open decide. A
 * path found by the first is therefore not reserved.
 */
#include "host_bridge/download_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kelvra::host_bridge {

namespace {

constexpr int kMaxNumber = 9999;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// "name (n).ext"; the extension is what follows the last dot, when there is one after the
// first character.
std::string numbered(const std::string& name, int n) {
    // Number 0 is the bare name. With 2, "a.tar.gz" becomes "a.tar (2).gz" and "notes" becomes
    // "notes (2)".
    if (n == 0) return name;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

bool in_use(const std::filesystem::path& path) {
    // On an error the type is none rather than not_found, so a path that can't be examined counts
    // as used.
    std::error_code ec;
    // symlink_status: a link counts as used even when it points nowhere, so nothing is written
    // through it.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
    if (auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
    std::string name;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names. Control characters go before the
    // trimming, so dots or spaces behind them are trimmed too.
    for (char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    std::size_t start = 0;
    while (start < name.size() && (name[start] == '.' || is_space(name[start]))) ++start;
    std::size_t end = name.size();
    while (end > start && is_space(name[end - 1])) --end;
    name = name.substr(start, end - start);
    return name.empty() ? "download" : name;
}

std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view suggested) {
    const std::string name = download_file_name(suggested);
    for (int n = 0; n <= kMaxNumber; ++n)
        if (auto candidate = dir / numbered(name, n); !in_use(candidate)) return candidate;
    throw std::runtime_error("no free file name for " + name);
}

std::filesystem::path save_download(const std::filesystem::path& dir, std::string_view suggested,
                                    std::span<const std::uint8_t> bytes) {
    const std::string name = download_file_name(suggested);
    for (int n = 0; n <= kMaxNumber; ++n) {
        auto path = dir / numbered(name, n);
        // O_EXCL | O_NOFOLLOW: fails on any existing entry, a symbolic link included.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a taken name leads to the next number; an error such as a missing folder ends the
        // search at once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        bool ok = write_all(fd, bytes);
        // Kept before close and unlink, which can overwrite errno.
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(path.c_str());
            throw std::runtime_error(std::strerror(err));
        }
        return path;
    }
    throw std::runtime_error("no free file name for " + name);
}

std::optional<std::string> app_blob_id(std::string_view uri) {
    constexpr std::string_view prefix = "kelvra://app/blob/";
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    uri.remove_prefix(prefix.size());
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string id;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            id += uri[i];
            continue;
        }
        // "%41" gives 4 * 16 + 1 = 65, "A". An escape cut short or with a non-hex digit refuses
        // the whole id.
        int hi = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
        int lo = i + 2 < uri.size() ? hex_value(uri[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        id += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Tested after decoding, so "%2F" is refused like a plain slash.
    if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
    return id;
}

}  // namespace kelvra::host_bridge
