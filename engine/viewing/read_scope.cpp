#include "viewing/read_scope.h"

#include <cstdlib>
#include <system_error>

#include "core/user_error.h"

namespace kelvra::viewing {

namespace fs = std::filesystem;

namespace {
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}
}  // namespace

ReadScope::ReadScope(std::vector<fs::path> roots) {
    for (auto& r : roots) {
        std::error_code ec;
        auto canonical = fs::weakly_canonical(r, ec);
        if (!ec && !canonical.empty() && canonical != canonical.root_path())
            roots_.push_back(canonical);
    }
}

ReadScope ReadScope::user_default() {
    std::vector<fs::path> roots;
    if (const char* home = std::getenv("HOME"); home && *home) roots.emplace_back(home);
    roots.emplace_back("/media");
    roots.emplace_back("/mnt");
    roots.emplace_back("/run/media");
    return ReadScope(std::move(roots));
}

fs::path ReadScope::resolve(const std::string& path) const {
    if (path.empty() || path[0] != '/') throw UserError("Not an absolute path");
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);  // realpath: follows every link, removes ".."
    if (ec) throw UserError("No such file");
    bool inside = false;
    for (auto& root : roots_)
        if (is_within(real, root)) inside = true;
    if (!inside && !is_granted(real)) throw UserError("Reading this location is not permitted");
    if (!fs::is_regular_file(real, ec)) throw UserError("Not a regular file");
    return real;
}

void ReadScope::grant_file(const std::string& path) {
    if (path.empty() || path[0] != '/') return;
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return;
    std::lock_guard lock(grants_->mutex);
    grants_->files.insert(std::move(real));
}

bool ReadScope::is_granted(const fs::path& real) const {
    std::lock_guard lock(grants_->mutex);
    return grants_->files.count(real) != 0;
}

}  // namespace kelvra::viewing
