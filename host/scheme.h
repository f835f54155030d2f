#pragma once
#include <webkit/webkit.h>

namespace kelvra::host_bridge {
class Router;
}

namespace kelvra::host {

// Serves kelvra://app/<path> from the request surface shared with browser mode: assets, commands
// (POST /ipc/<name>), blobs and rendered pages.
class SchemeHandler {
public:
    explicit SchemeHandler(host_bridge::Router& router) : router_(router) {}

    // Registers the scheme "kelvra" on `context`, secure and CORS-enabled. `this` must outlive it.
    void install(WebKitWebContext* context);

private:
    static void on_request(WebKitURISchemeRequest* request, gpointer self);
    void handle(WebKitURISchemeRequest* request);

    host_bridge::Router& router_;
};

}  // namespace kelvra::host
