#pragma once

namespace kelvra::cli {

// Replaces this process with the window program (`kelvra-desktop`) beside this executable, or in
// ../libexec/kelvra/ where it is installed, passing `argv` on unchanged (the working directory
// too, so relative file names keep their meaning). Returns only on failure: 2 after saying why.
int hand_over_to_desktop(char** argv);

}  // namespace kelvra::cli
