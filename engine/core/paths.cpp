#include "core/paths.h"

#include <cstdlib>

namespace kelvra::core {

namespace fs = std::filesystem;

void ensure_private_dir(const fs::path& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

fs::path data_dir() {
    fs::path dir;
    if (const char* v = std::getenv("KELVRA_DATA_DIR"); v && *v) {
        dir = v;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        dir = fs::path(x) / "kelvra";
    } else {
        const char* home = std::getenv("HOME");
        dir = fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "kelvra";
    }
    ensure_private_dir(dir);
    return dir;
}

}  // namespace kelvra::core
