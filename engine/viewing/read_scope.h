#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/blobs.h"

namespace kelvra::viewing {

// The folders whose files the engine may read on the view's behalf: the user's home tree and
// mounted volumes. A path is checked after symbolic links and ".." are resolved.
class ReadScope {
public:
    explicit ReadScope(std::vector<std::filesystem::path> roots);
    // $HOME, /media, /mnt, /run/media.
    static ReadScope user_default();

    // The resolved path when `path` names a regular file inside the scope; throws UserError
    // otherwise. A file that is absent and one outside the scope get the same text, so the page
    // cannot probe what exists outside it.
    std::filesystem::path resolve(const std::string& path) const;

    // The bytes of the file `path` names, read through resolve(). The resolved path is opened
    // without following any symbolic link, so a link swapped in after the check is refused
    // rather than followed, and the size is taken from the opened file before reading.
    // Throws UserError for everything resolve() refuses and for files over `max_size`.
    core::Bytes read(const std::string& path, std::uint64_t max_size) const;

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace kelvra::viewing
