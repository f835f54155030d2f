#include "viewing/read_scope.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/user_error.h"
#include "core/utf8.h"
#include "storage/input_policy.h"

namespace kelvra::viewing {

namespace fs = std::filesystem;

namespace {

// One text for "absent", "outside the scope", "not a file" and "cannot be opened".
constexpr const char* kCannotRead = "The file cannot be read";

bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Opens a path that resolve() produced (absolute, free of links) for reading. A symbolic link in
// any component now means something was swapped in since the check: the open fails. Kernels
// without openat2 (before 5.6) still refuse a link in the last component.
int open_resolved(const fs::path& path) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // O_NONBLOCK: a FIFO swapped in does not hang us
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    return static_cast<int>(fd);
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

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
    // realpath: follows every link, removes ".."
    fs::path real = fs::canonical(alias_target(path).value_or(fs::path(path)), ec);
    if (ec) throw UserError(kCannotRead);
    bool inside = false;
    for (auto& root : roots_)
        if (is_within(real, root)) inside = true;
    if ((!inside && !is_granted(real)) || !fs::is_regular_file(real, ec)) throw UserError(kCannotRead);
    return real;
}

core::Bytes ReadScope::read(const std::string& path, std::uint64_t max_size) const {
    Fd file{open_resolved(resolve(path))};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw UserError(kCannotRead);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_size) throw UserError(storage::file_too_large_message(max_size));

    core::Bytes bytes(size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError(kCannotRead);
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string ReadScope::grant_file(const std::string& path) {
    std::string shown = core::valid_utf8(path);
    if (path.empty() || path[0] != '/') return shown;
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return shown;
    std::lock_guard lock(grants_->mutex);
    if (shown != path) grants_->aliases[shown] = real;
    grants_->files.insert(std::move(real));
    return shown;
}

std::optional<fs::path> ReadScope::alias_target(const std::string& path) const {
    std::lock_guard lock(grants_->mutex);
    auto it = grants_->aliases.find(path);
    if (it == grants_->aliases.end()) return std::nullopt;
    return it->second;
}

bool ReadScope::is_granted(const fs::path& real) const {
    std::lock_guard lock(grants_->mutex);
    return grants_->files.count(real) != 0;
}

}  // namespace kelvra::viewing
