/*
 * Tells the app's own addresses from outside ones by exact text comparison, and opens an address
 * in the desktop's default program without waiting, so a failure shows up only in the log.
 */
#include "host/external_links.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "core/gobject_ptr.h"
#include "core/log.h"

namespace kelvra::host {

namespace {

// A text shorter than the prefix is safe: substr clamps the length and the comparison fails.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_in_app(std::string_view uri) {
    if (uri == "kelvra://app" || starts_with(uri, "kelvra://app/")) return true;
    // Frames the page builds itself: they cannot leave the app's origin.
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    return starts_with(uri, "blob:kelvra://app/");
}

void launch_external(const std::string& uri) {
    core::GObjectPtr<GAppLaunchContext> context;
    // Without a display the context stays null, which GIO accepts.
    if (GdkDisplay* display = gdk_display_get_default())
        context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                // Takes ownership of the error, freeing it after logging.
                const core::GErrorPtr failed(error);
                // The address itself is not logged: it may carry tokens.
                core::log_tagged("kelvra", std::string("could not open link: ") + (failed ? failed->message : "unknown error"));
            }
        },
        nullptr);
}

}  // namespace kelvra::host
