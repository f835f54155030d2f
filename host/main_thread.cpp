/*
 * Boxes each task on the heap and gives it to an idle source on GLib's default main context, which
 * runs it once and then frees it.
 */
#include "host/main_thread.h"

#include <glib.h>

#include <exception>
#include <string>

#include "core/log.h"

namespace kelvra::host {

void post_to_main(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // An exception must not unwind through GLib's C frames, so it ends here as a log line.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                core::log_tagged("kelvra", std::string("main-loop task failed: ") + e.what());
            } catch (...) {
                core::log_tagged("kelvra", "main-loop task failed");
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kelvra::host
