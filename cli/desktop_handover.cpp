#include "cli/desktop_handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace kelvra::cli {

namespace {

constexpr const char* kDesktopProgram = "kelvra-desktop";

// Where the window program is: beside this executable (the build tree), else where `make
// install` puts it relative to bin/.
std::filesystem::path desktop_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = self.parent_path();
    for (const auto& candidate : {dir / kDesktopProgram, dir.parent_path() / "libexec" / "kelvra" / kDesktopProgram})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

}  // namespace

int hand_over_to_desktop(char** argv) {
    const auto program = desktop_program();
    if (program.empty()) {
        std::cerr << "kelvra: this installation has no desktop window (" << kDesktopProgram
                  << " is missing); `kelvra serve` runs Kelvra in a browser\n";
        return 2;
    }
    ::execv(program.c_str(), argv);
    std::cerr << "kelvra: cannot start " << program.string() << ": " << std::strerror(errno) << "\n";
    return 2;
}

}  // namespace kelvra::cli
