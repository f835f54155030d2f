#include "core/paths.h"

#include <cstdlib>

#include "core/user_error.h"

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
        // No fallback to a shared folder such as /tmp: another user could create the directory
        // first and read or replace what Kelvra keeps there.
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            throw UserError(
                "Kelvra cannot find a private folder for its data: HOME is not set. Set HOME, XDG_DATA_HOME or "
                "KELVRA_DATA_DIR.");
        dir = fs::path(home) / ".local" / "share" / "kelvra";
    }
    ensure_private_dir(dir);
    return dir;
}

}  // namespace kelvra::core
