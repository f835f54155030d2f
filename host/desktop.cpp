// The desktop program: one GTK window with the web view, serving the app over kelvra://app/.
#include "host/desktop.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <stdexcept>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/gobject_ptr.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/settings.h"
#include "host/downloads.h"
#include "host/external_links.h"
#include "host/main_thread.h"
#include "host/scheme.h"
#include "host/window.h"
#include "ai/ai_services.h"
#include "host_bridge/app_state.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "web_assets.h"

namespace kelvra::host {

namespace {

using core::log_line;

// What the window talks to: settings, the engine (with the open gate and the permission table)
// and the request surface.
struct AppContext {
    std::unique_ptr<host_bridge::Engine> engine;
    std::unique_ptr<host_bridge::Router> router;

    ~AppContext() {
        // The engine goes first: its worker pool stops before the router its tasks call into.
        engine.reset();
        router.reset();
    }
};

std::unique_ptr<AppContext> make_context() {
    core::settings();  // read the environment overrides once, here
    auto context = std::make_unique<AppContext>();
    context->engine = std::make_unique<host_bridge::Engine>(core::data_dir());
    context->engine->assets = &find_asset;
    context->router = std::make_unique<host_bridge::Router>(*context->engine, &find_asset);
    return context;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. A failure to
// build is reported in one line and ends the process with status 101.
std::unique_ptr<AppContext> build_context() {
    struct Job {
        std::unique_ptr<AppContext> context;
        std::string error;
        bool failed = false;
    } job;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            try {
                job->context = make_context();
            } catch (const std::exception& e) {
                job->failed = true;
                job->error = e.what();
            } catch (...) {
                job->failed = true;
                job->error = "unknown error";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_line("[kelvra] unable to create thread with 8MiB stack");
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (job.failed) {
        log_line("[kelvra] error: the generated application context failed during creation: " + job.error);
        std::exit(101);
    }
    return std::move(job.context);
}

[[noreturn]] void running_failed(const char* detail) {
    log_line(std::string("[kelvra] error while running the application") + (detail ? std::string(": ") + detail : ""));
    std::abort();
}

// Main-thread state shared with the GApplication signal handlers and queued main-loop tasks.
struct Desktop {
    int argc = 0;
    char** argv = nullptr;
    AppContext* context = nullptr;
    std::unique_ptr<SchemeHandler> scheme;
    core::GObjectPtr<WebKitWebContext> web_context;
    core::GObjectPtr<WebKitNetworkSession> session;
    std::unique_ptr<MainWindow> window;  // last: goes before the context and session it uses

    host_bridge::Engine& engine() { return *context->engine; }

    // The window, created on first use (activation or an open request).
    MainWindow& ensure_window(GtkApplication* app) {
        if (window && !window->alive()) window.reset();
        if (!window) {
            if (!web_context) {
                web_context.reset(webkit_web_context_new());
                scheme = std::make_unique<SchemeHandler>(*context->router);
                scheme->install(web_context.get());
                // The page keeps nothing of its own on disk: everything lasting lives in the
                // engine's encrypted stores.
                session.reset(webkit_network_session_new_ephemeral());
                save_downloads(session.get(), engine());
            }
            window = std::make_unique<MainWindow>(app, web_context.get(), session.get(), engine());
        }
        return *window;
    }
};

// Start-up hook: runs once in the primary instance, before the page exists.
void on_startup(GApplication*, gpointer data) {
    auto* d = static_cast<Desktop*>(data);
    d->engine().deliver_command_line(d->argc, d->argv);
}

void on_activate(GApplication* app, gpointer data) {
    static_cast<Desktop*>(data)->ensure_window(GTK_APPLICATION(app)).present();
}

// Files from the file manager and from a second launch.
void on_open(GApplication* app, GFile** files, gint n_files, const gchar*, gpointer data) {
    auto* d = static_cast<Desktop*>(data);
    log_line("[kelvra] open request: " + std::to_string(n_files) + " url(s)");
    for (gint i = 0; i < n_files; ++i) {
        const core::GCharPtr uri(g_file_get_uri(files[i]));
        std::string text = uri ? uri.get() : "";
        log_line("[kelvra]   url = " + text);
        if (auto path = host_bridge::file_uri_to_path(text)) d->engine().deliver_pdf_path(*path);
    }
    d->ensure_window(GTK_APPLICATION(app)).present();
}

}  // namespace

int run_desktop(int argc, char** argv) {
    // Without a display GTK would end the process from inside the application's start-up, while
    // the engine's threads run. Checked before there are any.
    if (!gtk_init_check()) {
        log_line("[kelvra] error: cannot open a display for the window; `kelvra serve` runs Kelvra in a browser");
        return 1;
    }
    std::unique_ptr<AppContext> context = build_context();
    const auto& s = core::settings();
    host_bridge::Engine& engine = *context->engine;

    const core::GObjectPtr<GtkApplication> application(gtk_application_new(s.identifier.c_str(), G_APPLICATION_HANDLES_OPEN));
    if (!application) running_failed(nullptr);
    GtkApplication* app = application.get();

    // Engine events reach the page as __kelvraDispatch(name, payload), in publishing order.
    auto desktop = std::make_shared<Desktop>();
    desktop->argc = argc;
    desktop->argv = argv;
    desktop->context = context.get();
    std::weak_ptr<Desktop> weak = desktop;
    auto subscription = engine.events().subscribe([weak](const std::string& name, const nlohmann::json& payload) {
        auto script = dispatch_script(name, payload);
        post_to_main([weak, script = std::move(script)] {
            if (auto d = weak.lock(); d && d->window && d->window->alive()) d->window->run_script(script);
        });
    });
    engine.open_external = [](const std::string& url) { post_to_main([url] { launch_external(url); }); };
    // The data wipe's "websiteData" step: everything the web view keeps (cookies, caches, its own
    // storage). Runs on the main loop; the wipe's worker waits for it within its step limit.
    engine.clear_web_data = [weak] {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        post_to_main([weak, done] {
            auto d = weak.lock();
            if (!d || !d->session) return done->set_value();
            auto* manager = webkit_network_session_get_website_data_manager(d->session.get());
            auto* boxed = new std::shared_ptr<std::promise<void>>(done);
            webkit_website_data_manager_clear(
                manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::shared_ptr<std::promise<void>>> promise(
                        static_cast<std::shared_ptr<std::promise<void>>*>(data));
                    GError* error = nullptr;
                    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                    if (const core::GErrorPtr failed{error}) {
                        (*promise)->set_exception(std::make_exception_ptr(std::runtime_error(failed->message)));
                    } else {
                        (*promise)->set_value();
                    }
                },
                boxed);
        });
        finished.get();
    };

    g_signal_connect(app, "startup", G_CALLBACK(on_startup), desktop.get());
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), desktop.get());
    g_signal_connect(app, "open", G_CALLBACK(on_open), desktop.get());

    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) running_failed(error ? error->message : nullptr);

    int status;
    if (!g_application_get_is_remote(G_APPLICATION(app))) engine.ai().start();  // model registry sync
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // Another Kelvra runs: GApplication hands it the file as an open request (or just
        // activates it when there is none), waits until the message is sent, and returns.
        // Further arguments are ignored, as in the first instance.
        status = g_application_run(G_APPLICATION(app), argc >= 2 ? 2 : 1, argv);
    } else {
        // The start-up hook has delivered the file argument already; the application is run
        // without it so that no path passes the gate twice.
        status = g_application_run(G_APPLICATION(app), 1, argv);
    }

    engine.events().unsubscribe(subscription);
    engine.clear_web_data = nullptr;
    desktop.reset();
    return status;
}

}  // namespace kelvra::host
