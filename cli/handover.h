#pragma once

namespace kelvra::cli {

// `kelvra` is a small front program: it runs the everyday quick subcommands itself (see
// CMakeLists.txt) and replaces itself with one of these for the rest, so a run loads only the
// libraries its work needs. Each is found beside this executable, or in ../libexec/kelvra/ where
// it is installed.
inline constexpr const char* kDesktopProgram = "kelvra-desktop";  // the window: GTK 4, WebKitGTK
inline constexpr const char* kToolsProgram = "kelvra-tools";      // every subcommand, browser mode

// Replaces this process with `program`, passing `argv` on unchanged (the working directory too,
// so relative file names keep their meaning). Returns only on failure: 2 after saying why.
int hand_over(const char* program, char** argv);

}  // namespace kelvra::cli
