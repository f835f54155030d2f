#include "server/serve.h"

#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ai/ai_services.h"
#include "core/paths.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "server/access_guard.h"
#include "server/browser_server.h"
#include "web_assets.h"

namespace kelvra::server {

namespace {

void print_usage() {
    std::cout << "Usage: kelvra serve [--port N] [--open FILE.pdf]\n"
                 "Serves Kelvra to a browser on this machine only (127.0.0.1).\n";
}

struct ServeOptions {
    int port = 0;           // 0: any free port
    std::string open_path;  // absolute; empty: none
};

// Reads the subcommand's arguments into `options`; an exit status when the command ends here
// (help printed, or a bad argument reported).
std::optional<int> parse_serve_args(const std::vector<std::string>& args, ServeOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--help" || a == "-h") {
            print_usage();
            return 0;
        } else if (a == "--port" && i + 1 < args.size()) {
            try {
                options.port = std::stoi(args[++i]);
            } catch (...) {
                options.port = -1;
            }
            if (options.port < 0 || options.port > 65535) {
                std::cerr << "kelvra serve: --port takes a number from 0 to 65535\n";
                return 2;
            }
        } else if (a == "--open" && i + 1 < args.size()) {
            options.open_path = std::filesystem::absolute(args[++i]).string();
        } else {
            std::cerr << "kelvra serve: unknown argument " << a << "\n";
            print_usage();
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace

int run_serve(const std::vector<std::string>& args) {
    ServeOptions options;
    if (auto status = parse_serve_args(args, options)) return *status;
    const int port = options.port;
    const std::string& open_path = options.open_path;

    // SIGINT and SIGTERM are taken by one thread that stops the server cleanly.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    host_bridge::Engine engine(core::data_dir());
    engine.assets = find_asset;
    host_bridge::Router router(engine, find_asset);

    std::unique_ptr<BrowserServer> server;
    try {
        server = std::make_unique<BrowserServer>(router, engine.events(), port);
    } catch (const std::exception&) {
        std::cerr << "kelvra serve: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }

    std::thread signal_thread([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server->stop();
    });

    std::cout << "Kelvra is running at " << server->guard().url() << std::endl;
    engine.ai().start();  // the model registry's start-up and periodic sync
    if (!open_path.empty()) engine.deliver_pdf_path(open_path);

    server->run();

    // Wake the signal thread if the server ended for another reason.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    return 0;
}

}  // namespace kelvra::server
