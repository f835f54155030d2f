// kelvra-desktop: the window. Started by `kelvra [FILE.pdf]` (cli/handover.h), which
// passes its own arguments on unchanged.
#include "host/desktop.h"

int main(int argc, char** argv) { return kelvra::host::run_desktop(argc, argv); }
