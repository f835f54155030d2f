// kelvra serve [--port N] [--open FILE.pdf]: browser mode (server/serve.cpp).
#include <filesystem>

#include "cli/subcommand.h"
#include "server/serve.h"

namespace {

// Turns the command's options into a port and an absolute path, then hands control to the server,
// whose return value becomes the exit status.
int run_serve(const kelvra::cli::Args& args) {
    args.expect_positional(0, "options only");
    int port = 0;  // any free port
    if (args.has("--port")) {
        auto n = kelvra::cli::parse_number<int>(args.value("--port"));
        if (!n || *n < 0 || *n > 65535) throw kelvra::cli::UsageError("--port takes a number from 0 to 65535");
        port = *n;
    }
    std::string open_path;
    // Resolved against the current directory at this point; without --open the path stays empty.
    // The file's existence is not checked here.
    if (args.has("--open")) open_path = std::filesystem::absolute(args.value("--open")).string();
    return kelvra::server::run_serve(port, open_path);
}

}  // namespace

KELVRA_SUBCOMMAND("serve", "serve [--port N] [--open FILE.pdf]", "run in a browser on this machine only (prints the address)",
                  {{}, {"--port", "--open"}}, run_serve, "Serves Kelvra to a browser on this machine only (127.0.0.1).\n");
