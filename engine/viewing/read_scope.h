#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kelvra::viewing {

// The folders whose files the engine may read on the view's behalf: the user's home tree and
// mounted volumes. A path is checked after symbolic links and ".." are resolved.
class ReadScope {
public:
    explicit ReadScope(std::vector<std::filesystem::path> roots);
    // $HOME, /media, /mnt, /run/media.
    static ReadScope user_default();

    // The resolved path when `path` names a regular file inside the scope; throws UserError
    // otherwise.
    std::filesystem::path resolve(const std::string& path) const;

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace kelvra::viewing
