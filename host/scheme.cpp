/*
 * Turns WebKit requests for the kelvra scheme into router requests, and the router's answers back
 * into WebKit responses. handle() takes one reference on the request, answers a bad URI, another
 * host or a foreign origin at once, and otherwise collects the body, if there is one, before it
 * calls the router. The router's callback posts to the main loop, where finish() builds the reply
 * and drops the reference. Whichever path a request takes, it must reach finish() exactly once.
 */
#include "host/scheme.h"

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/gobject_ptr.h"
#include "host/main_thread.h"
#include "host_bridge/router.h"
#include "server/soup_headers.h"

namespace kelvra::host {

namespace {

using host_bridge::HttpRequest;
using host_bridge::HttpResponse;

// The upper limit of one read, 1,048,576 bytes: a body of 2.5 MiB takes at least three reads with
// data, then an empty one that marks the end.
constexpr gsize kBodyChunk = 1 << 20;
constexpr const char* kOwnOrigin = "kelvra://app";  // the origin of kelvra://app/ pages

// Answers `request` (which holds one reference taken for us) and drops that reference.
// Main thread only.
void finish(WebKitURISchemeRequest* request, HttpResponse response, bool head) {
    const core::GObjectPtr<WebKitURISchemeRequest> held(request);
    if (head) response.body.clear();
    // The text moves to the heap so that GBytes can expose its buffer without a copy. The stream
    // holds its own reference to the bytes, and the last reference released deletes the string.
    auto* body = new std::string(std::move(response.body));
    core::GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                     [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    core::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const core::GObjectPtr<WebKitURISchemeResponse> owned_reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    WebKitURISchemeResponse* reply = owned_reply.get();

    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty())
        webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership

    webkit_uri_scheme_request_finish_with_response(request, reply);
}

HttpResponse plain(int status, const char* text) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = text;
    return r;
}

// Reads a request body without blocking the main loop, then hands the finished request on.
struct BodyReader {
    core::GObjectPtr<GInputStream> stream;
    HttpRequest request;
    std::function<void(HttpRequest, bool ok)> done;

    void next() {
        // One read is pending at a time. The reader is its own callback data, so it has to stay
        // allocated until complete() deletes it.
        g_input_stream_read_bytes_async(stream.get(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_read, this);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<BodyReader*>(data);
        GError* error = nullptr;
        const core::GBytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
        const core::GErrorPtr failed(error);
        // A null chunk means the read failed, while an empty chunk below is the normal end of the
        // stream. Bytes gathered before a failure are still passed on, but `dispatch` ignores them
        // and answers 400.
        if (!chunk) return self->complete(false);
        gsize size = 0;
        auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
        if (size == 0) return self->complete(true);
        self->request.body.append(bytes, size);
        self->next();
    }

    void complete(bool ok) {
        // Both members move into locals first because `delete this` destroys them; from there on
        // the callback runs without touching the reader.
        auto finish_request = std::move(done);
        auto req = std::move(request);
        delete this;
        finish_request(std::move(req), ok);
    }
};

}  // namespace

void SchemeHandler::install(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "kelvra", &SchemeHandler::on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvra");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelvra");
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<SchemeHandler*>(self)->handle(request);
}

void SchemeHandler::handle(WebKitURISchemeRequest* request) {
    g_object_ref(request);  // released by finish(), whenever the router answers

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bool head = method && std::string_view(method) == "HEAD";

    // Path decoded, query left as sent (the router splits and decodes its parameters).
    GError* error = nullptr;
    const core::GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request),
                                        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT),
                                        &error));
    const core::GErrorPtr failed(error);
    if (!uri) {
        finish(request, plain(400, "Bad request"), head);
        return;
    }
    const char* host = g_uri_get_host(uri.get());
    if (!host || std::string_view(host) != "app") {
        finish(request, plain(404, "Not found"), head);
        return;
    }

    HttpRequest req;
    req.method = method ? method : "GET";
    req.path = g_uri_get_path(uri.get());
    if (req.path.empty()) req.path = "/";
    if (const char* query = g_uri_get_query(uri.get())) req.query = query;

    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        req.headers = server::lower_case_headers(headers);

    // A page of another origin in this web view (the scheme is CORS-enabled) must not run
    // commands or upload: checked before the body is read.
    if (!host_bridge::from_own_origin(req, kOwnOrigin)) {
        finish(request, plain(403, "Forbidden"), head);
        return;
    }

    // `done` may run on a worker thread; the answer is always given on the main loop.
    auto dispatch = [this, request, head](HttpRequest full, bool ok) {
        if (!ok) {
            finish(request, plain(400, "Bad request"), head);
            return;
        }
        router_.handle(std::move(full), [request, head](HttpResponse response) {
            // std::function needs a copyable closure; sharing the response lets the closure be
            // copied without duplicating the body.
            auto shared = std::make_shared<HttpResponse>(std::move(response));
            post_to_main([request, head, shared] { finish(request, std::move(*shared), head); });
        });
    };

    core::GObjectPtr<GInputStream> body;
    // GET and HEAD go to the router with an empty body even if one was sent, and so does another
    // method for which WebKit returns no stream.
    if (req.method != "GET" && !head) body.reset(webkit_uri_scheme_request_get_http_body(request));
    if (!body) {
        dispatch(std::move(req), true);
        return;
    }
    auto* reader = new BodyReader{std::move(body), std::move(req), dispatch};
    reader->next();
}

}  // namespace kelvra::host
