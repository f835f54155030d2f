#pragma once

namespace kelvra::host {

// Runs the desktop program: `kelvra [FILE.pdf]`. Returns the process exit status.
int run_desktop(int argc, char** argv);

}  // namespace kelvra::host
