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
struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GVariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct GMainContextUnref {
    void operator()(GMainContext* context) const noexcept { g_main_context_unref(context); }
};
struct GMainLoopUnref {
    void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};
struct GUriUnref {
    void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
// Drops the holder's reference only: a source attached to a context stays there until it is
// destroyed or its callback ends it.
struct GSourceUnref {
    void operator()(GSource* source) const noexcept { g_source_unref(source); }
};

// A reference the holder owns (from a *_new or *_get_sync that transfers it).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;  // strings GLib allocated
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;
using GSourcePtr = std::unique_ptr<GSource, GSourceUnref>;
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

}  // namespace kelvra::core
