#pragma once
// Owners of GLib objects, the one way the engine, the server and the window hold them. Header
// only, for the parts that link GLib (storage's keyring, browser mode, the desktop host); the
// core library itself does not.
#include <glib-object.h>

#include <memory>

namespace kelvra::core {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// A reference the holder owns (from a *_new or *_get_sync that transfers it).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;  // strings GLib allocated

}  // namespace kelvra::core
