#include "host/downloads.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "core/log.h"
#include "host_bridge/download_names.h"
#include "host_bridge/engine.h"

namespace kelvra::host {

namespace {

// One download, kept on the WebKitDownload object and freed with it.
struct Download {
    host_bridge::Engine* engine = nullptr;
    std::string name;    // the file name chosen in the folder
    std::string folder;  // the folder's own name, for the message
    bool failed = false;
};

void notify(host_bridge::Engine& engine, const std::string& message) {
    engine.events().publish("kelvra:notify", nlohmann::json{{"message", message}});
}

// The user's download folder (XDG), else ~/Downloads; created when missing.
std::filesystem::path download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path dir = special && *special ? special : std::filesystem::path(g_get_home_dir()) / "Downloads";
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        int err = errno;
        throw std::runtime_error("cannot create the folder " + dir.string() + ": " + g_strerror(err));
    }
    return dir;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* d = static_cast<Download*>(data);
    try {
        auto dir = download_folder();
        auto path = host_bridge::free_download_path(dir, suggested ? suggested : "");
        d->name = path.filename().string();
        d->folder = dir.filename().string();
        // The name was free a moment ago; should something take it meanwhile, WebKit fails the
        // download rather than replace that file.
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, path.c_str());
    } catch (const std::exception& e) {
        d->failed = true;
        d->name = host_bridge::download_file_name(suggested ? suggested : "");
        core::log_tagged("kelvra", std::string("download not saved: ") + e.what());
        notify(*d->engine, "Could not save " + d->name + ": " + e.what());
        webkit_download_cancel(download);
    }
    return TRUE;  // decided here; WebKit's own handler must not pick another place
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* d = static_cast<Download*>(data);
    if (d->failed) return;  // already reported (the cancel above ends in this signal too)
    d->failed = true;
    core::log_tagged("kelvra", std::string("download failed: ") + (error ? error->message : "unknown error"));
    if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    notify(*d->engine, "Could not save " + (d->name.empty() ? std::string("the download") : d->name) +
                           (error ? std::string(": ") + error->message : std::string()));
}

// Emitted after "failed" as well.
void on_finished(WebKitDownload* download, gpointer data) {
    auto* d = static_cast<Download*>(data);
    if (d->failed) return;
    const char* destination = webkit_download_get_destination(download);
    core::log_tagged("kelvra", std::string("download saved: ") + (destination ? destination : d->name));
    notify(*d->engine, "Saved " + d->name + " to " + d->folder);
}

// Blobs the engine produced are saved here rather than by WebKit: its downloads are loaded by
// the network process, which cannot reach the app's own scheme. The name is the blob's own (the
// one the page gave it), and the file is written on the engine's worker pool.
void save_blob(host_bridge::Engine& engine, const std::string& id) {
    engine.executor().post([&engine, id] {
        auto blob = engine.blobs().get(id);
        std::string name = host_bridge::download_file_name(blob ? blob->name : "");
        try {
            if (!blob) throw std::runtime_error("it is no longer available");
            auto dir = download_folder();
            auto path = host_bridge::save_download(dir, blob->name, *blob->bytes);
            core::log_tagged("kelvra", "download saved: " + path.string());
            notify(engine, "Saved " + path.filename().string() + " to " + dir.filename().string());
        } catch (const std::exception& e) {
            core::log_tagged("kelvra", std::string("download not saved: ") + e.what());
            notify(engine, "Could not save " + name + ": " + e.what());
        }
    });
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto& engine = *static_cast<host_bridge::Engine*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (auto id = host_bridge::app_blob_id(uri ? uri : "")) {
        webkit_download_cancel(download);  // before any handler of ours is connected: silent
        save_blob(engine, *id);
        return;
    }
    // Anything else the page saves (object URLs it made itself) goes through WebKit.
    auto* d = new Download;
    d->engine = &engine;
    g_object_set_data_full(G_OBJECT(download), "kelvra-download", d,
                           [](gpointer p) { delete static_cast<Download*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), d);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), d);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), d);
}

}  // namespace

void save_downloads(WebKitNetworkSession* session, host_bridge::Engine& engine) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), &engine);
}

}  // namespace kelvra::host
