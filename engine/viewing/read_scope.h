#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/blobs.h"

namespace kelvra::viewing {

// Which files the engine may read when the view names a path. The scope keeps the page from
// reading arbitrary files; it does not overrule the user. So two kinds of path pass:
// - any file inside the roots: the user's home tree and mounted volumes;
// - a single file the user handed over through the host (command line, open request, drop),
//   granted by `grant_file`, whatever its folder.
// Both are checked after symbolic links and ".." are resolved.
class ReadScope {
public:
    explicit ReadScope(std::vector<std::filesystem::path> roots);
    // $HOME, /media, /mnt, /run/media.
    static ReadScope user_default();

    // The resolved path when `path` names a regular file inside the scope or a granted file;
    // throws UserError otherwise. A file that is absent and one outside the scope get the same text, so the page
    // cannot probe what exists outside it.
    std::filesystem::path resolve(const std::string& path) const;

    // The bytes of the file `path` names, read through resolve(). The resolved path is opened
    // without following any symbolic link, so a link swapped in after the check is refused
    // rather than followed, and the size is taken from the opened file before reading.
    // Throws UserError for everything resolve() refuses and for files over `max_size`.
    core::Bytes read(const std::string& path, std::uint64_t max_size) const;

    // Grants the one file `path` names now (resolved, so a link swapped in later leads
    // elsewhere and is refused). Paths that name no regular file grant nothing. Thread-safe.
    // Returns the text to hand the view for this file: `path` itself when it is UTF-8. A Linux
    // file name is bytes and need not be UTF-8, while the view's texts are; such a path is handed
    // over in its UTF-8 form (each malformed byte U+FFFD), which resolve() then maps back to the
    // granted file. Two granted names with the same UTF-8 form: the later one wins.
    std::string grant_file(const std::string& path);

private:
    bool is_granted(const std::filesystem::path& real) const;
    std::optional<std::filesystem::path> alias_target(const std::string& path) const;

    struct Grants {
        std::mutex mutex;
        std::set<std::filesystem::path> files;
        std::map<std::string, std::filesystem::path> aliases;  // UTF-8 form -> granted file
    };

    std::vector<std::filesystem::path> roots_;
    std::unique_ptr<Grants> grants_ = std::make_unique<Grants>();
};

}  // namespace kelvra::viewing
