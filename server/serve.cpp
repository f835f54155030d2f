#include "server/serve.h"

#include <signal.h>

#include <exception>
#include <iostream>
#include <memory>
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

int run_serve(int port, const std::string& open_path) {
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
