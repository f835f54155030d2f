#include "server/serve.h"

#include <httplib.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "assets.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/random.h"
#include "ai/ai_services.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "server/access_guard.h"

namespace kelvra::server {

namespace {

constexpr std::size_t kMaxUpload = std::size_t{512} << 20;

// One browser tab's event stream.
struct SseClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> frames;
};

std::map<std::string, std::string> lower_headers(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    for (auto& [k, v] : req.headers) {
        std::string key = k;
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out[key] = v;
    }
    return out;
}

void send(httplib::Response& res, host_bridge::HttpResponse r) {
    res.status = r.status;
    for (auto& [k, v] : r.headers) res.set_header(k, v);
    // Browser mode tells the page it has an engine behind it.
    if (r.content_type.rfind("text/html", 0) == 0) {
        auto head = r.body.find("<head>");
        if (head != std::string::npos) r.body.insert(head + 6, "<script>window.__KELVRA_SERVE__=true</script>");
    }
    res.set_content(std::move(r.body), r.content_type.c_str());
}

void print_usage() {
    std::cout << "Usage: kelvra serve [--port N] [--open FILE.pdf]\n"
                 "Serves Kelvra to a browser on this machine only (127.0.0.1).\n";
}

}  // namespace

int run_serve(const std::vector<std::string>& args) {
    int port = 0;
    std::string open_path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--help" || a == "-h") {
            print_usage();
            return 0;
        } else if (a == "--port" && i + 1 < args.size()) {
            try {
                port = std::stoi(args[++i]);
            } catch (...) {
                port = -1;
            }
            if (port < 0 || port > 65535) {
                std::cerr << "kelvra serve: --port takes a number from 0 to 65535\n";
                return 2;
            }
        } else if (a == "--open" && i + 1 < args.size()) {
            open_path = std::filesystem::absolute(args[++i]).string();
        } else {
            std::cerr << "kelvra serve: unknown argument " << a << "\n";
            print_usage();
            return 2;
        }
    }

    // SIGINT and SIGTERM are taken by one thread that stops the server cleanly.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    host_bridge::Engine engine(core::data_dir());
    engine.assets = find_asset;
    host_bridge::Router router(engine, find_asset);

    httplib::Server svr;
    svr.set_payload_max_length(kMaxUpload);
    int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "kelvra serve: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    AccessGuard guard(core::random_hex(32), bound);

    svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        std::string query_token = req.has_param("token") ? req.get_param_value("token") : "";
        switch (guard.check(req.method, lower_headers(req), query_token)) {
            case AccessGuard::Verdict::Allow:
                return httplib::Server::HandlerResponse::Unhandled;
            case AccessGuard::Verdict::AllowAndSetCookie:
                res.set_header("Set-Cookie", guard.cookie_header());
                if (req.method == "GET") {
                    // Drop the secret from the address bar and history.
                    res.status = 303;
                    res.set_header("Location", req.path.empty() ? "/" : req.path);
                    res.set_header("Referrer-Policy", "no-referrer");
                    return httplib::Server::HandlerResponse::Handled;
                }
                return httplib::Server::HandlerResponse::Unhandled;
            case AccessGuard::Verdict::Unauthorized:
                res.status = 401;
                return httplib::Server::HandlerResponse::Handled;
            case AccessGuard::Verdict::Forbidden:
                res.status = 403;
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    svr.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        auto client = std::make_shared<SseClient>();
        auto id = engine.events().subscribe([client](const std::string& name, const nlohmann::json& payload) {
            std::string frame = "event: " + name + "\ndata: " + payload.dump() + "\n\n";
            {
                std::lock_guard lock(client->mutex);
                client->frames.push_back(std::move(frame));
            }
            client->cv.notify_one();
        });
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [client, idle = 0](std::size_t, httplib::DataSink& sink) mutable {
                std::deque<std::string> out;
                {
                    std::unique_lock lock(client->mutex);
                    client->cv.wait_for(lock, std::chrono::seconds(1), [&] { return !client->frames.empty(); });
                    out.swap(client->frames);
                }
                // Short waits let a stopping server end the stream; a comment every 15 s finds
                // connections the browser closed.
                if (out.empty() && ++idle >= 15) {
                    idle = 0;
                    out.push_back(": keep-alive\n\n");
                }
                if (!out.empty()) idle = 0;
                for (auto& f : out)
                    if (!sink.write(f.data(), f.size())) return false;
                return true;
            },
            [&engine, id](bool) { engine.events().unsubscribe(id); });
    });

    auto forward = [&](const httplib::Request& req, httplib::Response& res) {
        host_bridge::HttpRequest r;
        r.method = req.method;
        r.path = req.path;
        std::string query;
        for (auto& [k, v] : req.params) {
            if (k == "token") continue;
            if (!query.empty()) query += '&';
            query += httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
        }
        r.query = std::move(query);
        r.body = req.body;
        r.headers = lower_headers(req);
        std::promise<host_bridge::HttpResponse> promise;
        auto future = promise.get_future();
        router.handle(std::move(r), [&promise](host_bridge::HttpResponse resp) { promise.set_value(std::move(resp)); });
        send(res, future.get());
    };
    svr.Get(R"(/.*)", forward);
    svr.Post(R"(/.*)", forward);

    std::thread signal_thread([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        svr.stop();
    });

    std::cout << "Kelvra is running at " << guard.url() << std::endl;
    engine.ai().start();  // the model registry's start-up and periodic sync
    if (!open_path.empty()) engine.deliver_pdf_path(open_path);

    svr.listen_after_bind();

    // Wake the signal thread if the server ended for another reason.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    return 0;
}

}  // namespace kelvra::server
