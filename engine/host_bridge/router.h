#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::host_bridge {

class Engine;

struct HttpRequest {
    std::string method;  // "GET", "POST"
    std::string path;    // "/ipc/app.info", no query
    std::string query;   // "scale=1.5", no "?"
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Looks up an embedded asset by its path without the leading "/" ("index.html").
using AssetLookup = std::function<std::optional<std::string_view>(std::string_view path)>;

// The request surface shared by the desktop scheme and browser mode (docs/architecture.md).
class Router {
public:
    Router(Engine& engine, AssetLookup assets);

    // `done` is called exactly once, on a worker thread for commands, blobs and renders, or
    // before `handle` returns for assets and refusals.
    void handle(HttpRequest request, std::function<void(HttpResponse)> done);

    // Serves an asset with the fallbacks (path, path + ".html", path + "/index.html",
    // "index.html").
    HttpResponse asset(std::string_view path) const;

private:
    HttpResponse run_command(const std::string& name, const std::string& body);
    // Runs `work` on the engine's pool and hands its response to `done`. Anything `work` throws
    // becomes a 500 with the detail logged under `what`.
    void post(std::string what, std::function<HttpResponse()> work, std::function<void(HttpResponse)> done);

    Engine& engine_;
    AssetLookup assets_;
};

std::string mime_type_for(std::string_view path);

// True for reads (GET, HEAD) and for requests that change state (commands, uploads) sent by a
// page of `own_origin`: the Origin header when there is one, else the Referer's origin. A page of
// any other origin, or a sender that names neither, is refused. The desktop scheme has no token,
// so this is its proof that our own page sent the request.
bool from_own_origin(const HttpRequest& request, std::string_view own_origin);

}  // namespace kelvra::host_bridge
