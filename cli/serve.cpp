#include "cli/subcommand.h"
#include "server/serve.h"

KELVRA_SUBCOMMAND("serve", "serve [--port N] [--open FILE.pdf]",
                  "run in a browser on this machine only (prints the address)", kelvra::server::run_serve);
