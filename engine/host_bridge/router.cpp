/*
 * Turns HTTP-style requests into responses: commands, blob uploads and downloads, page renders and
 * embedded assets, told apart by path. `Router::handle` picks the route and refuses a wrong method
 * at once. Commands, uploads and renders go through `Router::post` to the engine's executor, where
 * an exception from the work becomes a response before `done` is called; downloads, assets and
 * refusals are answered on the calling thread. Posted work reaches the engine through the router,
 * so the router has to outlive work still queued.
 */
#include "host_bridge/router.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "viewing/document_registry.h"

namespace kelvra::host_bridge {

namespace {

HttpResponse json_response(int status, const nlohmann::json& body) {
    HttpResponse r;
    r.status = status;
    r.content_type = "application/json";
    r.body = core::json_text(body);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

HttpResponse error_response(int status, const std::string& message) {
    // The nested braces make a JSON object, not an array: nlohmann reads a list of pairs that
    // start with a string as keys and values.
    return json_response(status, {{"error", message}});
}

// The detail goes to the log only; the caller gets a fixed sentence, so internal messages do not
// reach the view.
HttpResponse internal_error(const std::string& what, const char* detail) {
    core::log_tagged("kelvra", what + " failed" + (detail ? std::string(": ") + detail : std::string()));
    return error_response(500, "Something went wrong");
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decodes "a%20b" to "a b". A "%" without two hex digits after it is copied as it stands, and "+"
// is not turned into a space.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            int v = 0;
            auto [p, ec] = std::from_chars(in.data() + i + 1, in.data() + i + 3, v, 16);
            // `from_chars` also succeeds after a single digit, so the end pointer is checked too:
            // "%4g" stays literal instead of becoming the byte 4.
            if (ec == std::errc() && p == in.data() + i + 3) {
                out.push_back(static_cast<char>(v));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

// Returns the decoded value of the first pair called `name`. A missing name and a name without a
// value both give an empty string, so callers can't tell them apart. Names are compared undecoded,
// and the value starts after the first "=": "a=b=c" gives "b=c".
std::string query_param(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// Always an attachment (RFC 5987 name form, so any file name survives the header): a blob is
// data someone gave us, never a page of ours.
std::string content_disposition(const std::string& name) {
    if (name.empty()) return "attachment";
    std::string encoded;
    static const char* hex = "0123456789ABCDEF";
    // `unsigned char` keeps bytes above 127 positive for `isalnum` and for the table index. A
    // space (0x20) becomes "%20": 0x20 >> 4 is 2 and 0x20 & 15 is 0.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 15]);
        }
    }
    return "attachment; filename*=UTF-8''" + encoded;
}

}  // namespace

// Matches by suffix and is case-sensitive, so ".PNG" falls through to the generic type. Since the
// suffixes include their dot, ".mjs" does not match ".js" and the order of the table does not
// matter.
std::string mime_type_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
        {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".pdf", "application/pdf"},
        {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
    };
    for (auto& [ext, type] : table)
        if (ends_with(path, ext)) return std::string(type);
    return "application/octet-stream";
}

bool from_own_origin(const HttpRequest& request, std::string_view own_origin) {
    if (request.method == "GET" || request.method == "HEAD") return true;
    // An Origin header settles the matter alone; the Referer is looked at only when there is none.
    if (auto origin = request.headers.find("origin"); origin != request.headers.end())
        return origin->second == own_origin;
    // WebKit sends no Origin on a same-origin fetch, but it does send the page's address.
    auto referer = request.headers.find("referer");
    if (referer == request.headers.end()) return false;
    std::string_view page = referer->second;
    // The character after the prefix must be "/". Otherwise an own origin ending in port 80 would
    // also accept a page on port 8080, whose address starts with the same characters. A Referer
    // without any path is refused too.
    return page.size() > own_origin.size() && page.substr(0, own_origin.size()) == own_origin &&
           page[own_origin.size()] == '/';
}

Router::Router(Engine& engine, AssetLookup assets) : engine_(engine), assets_(std::move(assets)) {}

HttpResponse Router::asset(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string p(path);
    // For "docs" this tries "docs", "docs.html", "docs/index.html", then "index.html". An unknown
    // path therefore gets the start page with status 200, and the 404 below is reached only when
    // "index.html" itself is absent.
    const std::string candidates[] = {p, p + ".html", p.empty() ? "index.html" : p + "/index.html",
                                      "index.html"};
    for (const auto& c : candidates) {
        if (c.empty()) continue;
        if (auto data = assets_(c)) {
            HttpResponse r;
            // The type follows the candidate that was found, not the requested path: "docs" served
            // from "docs.html" has to be sent as HTML.
            r.content_type = mime_type_for(c);
            r.body.assign(data->data(), data->size());
            if (ends_with(c, ".html")) {
                r.headers.emplace_back("Content-Security-Policy", core::settings().content_security_policy());
                // Never inside another page's frame (the policy's frame-ancestors, for browsers
                // that only know the older header).
                r.headers.emplace_back("X-Frame-Options", "DENY");
                r.headers.emplace_back("Cache-Control", "no-cache");
            }
            r.headers.emplace_back("X-Content-Type-Options", "nosniff");
            return r;
        }
    }
    HttpResponse r;
    r.status = 404;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "Not found";
    return r;
}

HttpResponse Router::run_command(const std::string& name, const std::string& body) {
    // A command that is not granted and one that does not exist get the same answer. Adding a
    // command thus takes both a registered handler and an entry in the permissions.
    if (!engine_.permissions().allows(name) || !engine_.commands().has(name))
        return error_response(403, "Command not permitted: " + name);
    // An empty body means a command without arguments, which the handler sees as an empty object.
    nlohmann::json args = nlohmann::json::object();
    if (!body.empty()) {
        args = core::parse_json(body);
        if (args.is_discarded()) return error_response(400, "Invalid command arguments");
    }
    // Only failures the caller can act on are answered here. Any other exception leaves this
    // method and becomes a logged 500 in `post`, so `run_command` should be run through it.
    try {
        return json_response(200, engine_.commands().call(name, args));
    } catch (const Refusal& e) {
        return json_response(422, {{"error", e.what()}, {"kind", e.kind()}});
    } catch (const UserError& e) {
        return error_response(422, e.what());
    } catch (const nlohmann::json::exception& e) {
        // A handler reading a field of the wrong type: the caller sent bad arguments.
        core::log_tagged("kelvra", "command " + name + " rejected its arguments: " + e.what());
        return error_response(400, "Invalid command arguments");
    }
}

void Router::post(std::string what, std::function<HttpResponse()> work, std::function<void(HttpResponse)> done) {
    engine_.executor().post([what = std::move(what), work = std::move(work), done = std::move(done)] {
        HttpResponse response;
        try {
            response = work();
        } catch (const std::exception& e) {
            response = internal_error(what, e.what());
        } catch (...) {
            response = internal_error(what, nullptr);
        }
        // Called outside the `try`: if `done` itself threw inside it, the handler would call it a
        // second time.
        done(std::move(response));
    });
}

void Router::handle(HttpRequest req, std::function<void(HttpResponse)> done) {
    const std::string& path = req.path;
    if (path.rfind("/ipc/", 0) == 0) {
        if (req.method != "POST") return done(error_response(405, "Method not allowed"));
        // `path` refers into `req`, so the name is copied before the next line moves the request
        // away; `path` must not be used after that.
        auto name = path.substr(5);
        // `std::function` may copy its target. Holding the request by shared pointer keeps such
        // copies from duplicating the whole body.
        auto shared = std::make_shared<HttpRequest>(std::move(req));
        post("command " + name, [this, name, shared] { return run_command(name, shared->body); }, std::move(done));
        return;
    }
    if (path == "/blob") {
        if (req.method != "POST") return done(error_response(405, "Method not allowed"));
        auto shared = std::make_shared<HttpRequest>(std::move(req));
        post("upload", [this, shared] {
            std::string name;
            if (auto it = shared->headers.find("x-file-name"); it != shared->headers.end())
                name = percent_decode(it->second);
            std::string mime = "application/octet-stream";
            if (auto it = shared->headers.find("content-type"); it != shared->headers.end() && !it->second.empty())
                mime = it->second;
            // The size is read here because the body is cleared and the bytes are moved away
            // before the response is built.
            auto size = shared->body.size();
            core::Bytes bytes(shared->body.begin(), shared->body.end());
            shared->body.clear();
            auto id = engine_.blobs().put(std::move(bytes), name, mime);
            return json_response(200, {{"id", id}, {"size", size}, {"name", name}});
        }, std::move(done));
        return;
    }
    // "/blob" was matched exactly above, so only paths with an id part arrive here. The download
    // is answered directly, without the executor.
    if (path.rfind("/blob/", 0) == 0) {
        if (req.method != "GET") return done(error_response(405, "Method not allowed"));
        auto blob = engine_.blobs().get(path.substr(6));
        if (!blob) return done(error_response(404, "Not found"));
        HttpResponse r;
        r.content_type = blob->mime;
        r.body.assign(blob->bytes->begin(), blob->bytes->end());
        r.headers.emplace_back("Content-Disposition", content_disposition(blob->name));
        // Its type as given, never guessed, and should a browser show it anyway, with no script,
        // no origin and nothing loaded.
        r.headers.emplace_back("X-Content-Type-Options", "nosniff");
        r.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
        r.headers.emplace_back("Cache-Control", "no-store");
        return done(std::move(r));
    }
    if (path.rfind("/render/", 0) == 0) {
        if (req.method != "GET") return done(error_response(405, "Method not allowed"));
        auto rest = path.substr(8);
        auto slash = rest.find('/');
        if (slash == std::string::npos) return done(error_response(404, "Not found"));
        // For "/render/abc/3", `rest` is "abc/3": the document id is "abc" and the page is 3,
        // counted from 1. `render` takes an index from 0, hence the `page - 1` below.
        auto doc_id = rest.substr(0, slash);
        int page = std::atoi(rest.c_str() + slash + 1);
        double scale = 1.0;
        if (auto s = query_param(req.query, "scale"); !s.empty()) scale = std::strtod(s.c_str(), nullptr);
        // Written as `!(scale > 0)` so that NaN is caught along with zero, negatives and text that
        // `strtod` reads as 0. A scale above 32 falls back to 1 and is not clamped to 32.
        if (!(scale > 0) || scale > 32) scale = 1.0;
        post("render", [this, doc_id, page, scale] {
            try {
                auto doc = engine_.documents().get(doc_id);
                auto lease = doc->pool->acquire();
                auto png = lease->render(page - 1, scale);
                HttpResponse r;
                r.content_type = "image/png";
                r.body.assign(png.begin(), png.end());
                r.headers.emplace_back("Cache-Control", "no-store");
                return r;
            } catch (const UserError& e) {
                return error_response(404, e.what());
            }
        }, std::move(done));
        return;
    }
    // Paths no route above has claimed are treated as assets, which can only be read.
    if (req.method != "GET" && req.method != "HEAD") return done(error_response(405, "Method not allowed"));
    done(asset(path));
}

}  // namespace kelvra::host_bridge
