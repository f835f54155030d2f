/*
 * Finds a companion program of the running executable and replaces the current process with it. A
 * candidate counts only if it may be executed, and the first match wins. A successful execv does
 * not return, so what follows it is the failure path.
 */
#include "cli/handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

namespace kelvra::cli {

namespace {

// Beside this executable (the build tree), else where `make install` puts it relative to bin/.
std::filesystem::path find_program(const char* program) {
    std::error_code ec;
    // The link names the running binary itself, so neither the working directory nor PATH affects
    // the search.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = self.parent_path();
    // For /usr/bin/kelvra this tries /usr/bin/PROGRAM, then /usr/libexec/kelvra/PROGRAM.
    for (const auto& candidate : {dir / program, dir.parent_path() / "libexec" / "kelvra" / program})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

}  // namespace

int hand_over(const char* program, char** argv) {
    const auto path = find_program(program);
    if (path.empty()) {
        if (std::string_view(program) == kDesktopProgram)
            std::cerr << "kelvra: this installation has no desktop window (" << program
                      << " is missing); `kelvra serve` runs Kelvra in a browser\n";
        else
            std::cerr << "kelvra: this installation is incomplete (" << program << " is missing)\n";
        return 2;
    }
    ::execv(path.c_str(), argv);
    std::cerr << "kelvra: cannot start " << path.string() << ": " << std::strerror(errno) << "\n";
    return 2;
}

}  // namespace kelvra::cli
