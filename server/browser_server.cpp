#include "server/browser_server.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_config.h"
#include "core/event_bus.h"
#include "core/gobject_ptr.h"
#include "core/json_text.h"
#include "core/random.h"
#include "host_bridge/router.h"
#include "server/access_guard.h"
#include "server/event_streams.h"
#include "server/soup_headers.h"
#include "storage/input_policy.h"

namespace kelvra::server {

namespace {

// The largest request body: the largest file the engine takes (uploads are files; command
// arguments are far smaller).
std::uint64_t max_body() { return core::app_config().security.maxFileSize; }

// Runs closures on the server's loop, in the order they were posted, from any thread. Shared by
// everything that may still post after the server is gone (a command finishing on a worker): the
// context outlives them, and what it never runs is destroyed with it.
class LoopPoster {
public:
    explicit LoopPoster(GMainContext* context) : context_(g_main_context_ref(context)) {}
    LoopPoster(const LoopPoster&) = delete;
    LoopPoster& operator=(const LoopPoster&) = delete;

    void post(std::function<void()> fn) const {
        const core::GSourcePtr source(g_idle_source_new());  // the context keeps it once attached
        g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source.get(),
            [](gpointer f) {
                (*static_cast<std::function<void()>*>(f))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)), [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
        g_source_attach(source.get(), context_.get());
    }

private:
    core::GMainContextPtr context_;
};

// The request body as it arrives, kept by us (not by the message) so it is never copied and
// never grows past max_body().
struct Body {
    std::string bytes;
    bool too_large = false;
};
constexpr const char* kBodyKey = "kelvra-body";

std::string unescape(std::string_view text) {
    std::string s(text);
    core::GCharPtr plain(g_uri_unescape_string(s.c_str(), nullptr));
    if (!plain) return {};
    std::string out(plain.get());
    return out;
}

// The query as sent without its token parameter; the token's value goes to `token`.
std::string query_without_token(const char* query, std::string& token) {
    std::string out;
    std::string_view rest = query ? query : "";
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        if (pair.substr(0, 6) == "token=") {
            token = unescape(pair.substr(6));
        } else if (!pair.empty()) {
            if (!out.empty()) out += '&';
            out += pair;
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

void set_body(SoupServerMessage* msg, const std::string& content_type, std::string body) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    if (!content_type.empty()) soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    soup_message_headers_set_content_length(headers, static_cast<goffset>(body.size()));
    if (body.empty()) return;
    auto* owned = new std::string(std::move(body));
    const core::GBytesPtr bytes(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                           [](gpointer s) { delete static_cast<std::string*>(s); }, owned));
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes.get());
}

// Answers before any handler; the connection is not reused.
void refuse(SoupServerMessage* msg, guint status, std::string body = {}) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    set_body(msg, body.empty() ? "" : "application/json", std::move(body));
}

void refuse_too_large(SoupServerMessage* msg) {
    refuse(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
           core::json_text({{"error", storage::file_too_large_message(max_body())}}));
}

void reply(SoupServerMessage* msg, host_bridge::HttpResponse r) {
    soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Browser mode tells the page it has an engine behind it.
    if (r.content_type.rfind("text/html", 0) == 0) {
        auto head = r.body.find("<head>");
        if (head != std::string::npos) r.body.insert(head + 6, "<script>window.__KELVRA_SERVE__=true</script>");
    }
    set_body(msg, r.content_type, std::move(r.body));
}

std::string event_frame(const std::string& name, const nlohmann::json& payload) {
    return "event: " + name + "\ndata: " + core::json_text(payload) + "\n\n";
}

}  // namespace

struct BrowserServer::Impl {
    host_bridge::Router& router;
    core::EventBus& events;
    core::GMainContextPtr context{g_main_context_new()};
    core::GMainLoopPtr loop{g_main_loop_new(context.get(), FALSE)};
    std::shared_ptr<LoopPoster> poster = std::make_shared<LoopPoster>(context.get());
    core::GObjectPtr<SoupServer> soup;
    int port = 0;
    std::unique_ptr<AccessGuard> guard;
    EventStreams streams{kMaxEventStreams, kMaxQueuedEventBytes};
    std::uint64_t subscription = 0;

    Impl(host_bridge::Router& r, core::EventBus& e) : router(r), events(e) {}
    ~Impl() {
        if (subscription) events.unsubscribe(subscription);
        streams.close_all();
        if (soup) soup_server_disconnect(soup.get());
    }

    static void on_headers(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
    static void on_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer body);
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
};

// Runs once the request line and headers are in (the server bounds both), before the body is
// read: the access check, then the body's limit.
void BrowserServer::Impl::on_headers(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
    auto& impl = *static_cast<Impl*>(self);
    // The message never keeps the body itself: we keep it (bounded) or drop it.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);

    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
    std::string token;
    query_without_token(g_uri_get_query(soup_server_message_get_uri(msg)), token);
    const std::string method = soup_server_message_get_method(msg);
    switch (impl.guard->check(method, lower_case_headers(request_headers), token)) {
        case AccessGuard::Verdict::Unauthorized:
            return refuse(msg, SOUP_STATUS_UNAUTHORIZED);
        case AccessGuard::Verdict::Forbidden:
            return refuse(msg, SOUP_STATUS_FORBIDDEN);
        case AccessGuard::Verdict::AllowAndSetCookie: {
            SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
            soup_message_headers_append(headers, "Set-Cookie", impl.guard->cookie_header().c_str());
            if (method == "GET") {
                // Drop the secret from the address bar and history.
                const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
                soup_server_message_set_status(msg, SOUP_STATUS_SEE_OTHER, nullptr);
                soup_message_headers_replace(headers, "Location", path && *path ? path : "/");
                soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
                set_body(msg, "", "");
                return;
            }
            break;
        }
        case AccessGuard::Verdict::Allow:
            break;
    }

    if (soup_message_headers_get_encoding(request_headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(request_headers)) > max_body())
        return refuse_too_large(msg);
    auto* body = new Body;
    g_object_set_data_full(G_OBJECT(msg), kBodyKey, body, [](gpointer b) { delete static_cast<Body*>(b); });
    g_signal_connect(msg, "got-chunk", G_CALLBACK(&Impl::on_chunk), body);
}

void BrowserServer::Impl::on_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer data) {
    auto& body = *static_cast<Body*>(data);
    if (body.too_large) return;  // the rest of a refused body is read and dropped
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (body.bytes.size() + size > max_body()) {
        body.too_large = true;
        std::string().swap(body.bytes);
        return refuse_too_large(msg);
    }
    body.bytes.append(bytes, size);
}

// Runs once the whole request is in, for requests nothing refused. Commands, uploads and renders
// go to the engine's workers; the message waits, paused, and is answered back on the loop.
void BrowserServer::Impl::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto& impl = *static_cast<Impl*>(self);
    host_bridge::HttpRequest r;
    r.method = soup_server_message_get_method(msg);
    core::GCharPtr decoded(g_uri_unescape_string(path, nullptr));
    if (!decoded) return refuse(msg, SOUP_STATUS_BAD_REQUEST);
    r.path = decoded.get();
    if (r.method == "GET" && r.path == "/events") return impl.streams.open(msg);

    std::string token;
    r.query = query_without_token(g_uri_get_query(soup_server_message_get_uri(msg)), token);
    r.headers = lower_case_headers(soup_server_message_get_request_headers(msg));
    if (auto* body = static_cast<Body*>(g_object_get_data(G_OBJECT(msg), kBodyKey))) r.body = std::move(body->bytes);

    soup_server_message_pause(msg);
    // One reference, taken and dropped on the loop: libsoup's objects never change hands. (A
    // request still running when the server stops keeps its message until the process ends.)
    auto* waiting = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    impl.router.handle(std::move(r), [poster = impl.poster, waiting](host_bridge::HttpResponse response) {
        auto shared = std::make_shared<host_bridge::HttpResponse>(std::move(response));
        poster->post([waiting, shared] {
            reply(waiting, std::move(*shared));
            soup_server_message_unpause(waiting);
            g_object_unref(waiting);
        });
    });
}

BrowserServer::BrowserServer(host_bridge::Router& router, core::EventBus& events, int port)
    : impl_(std::make_unique<Impl>(router, events)) {
    auto& impl = *impl_;
    // Listening sockets and connections belong to the thread-default context when created.
    g_main_context_push_thread_default(impl.context.get());
    impl.soup.reset(soup_server_new(nullptr, nullptr));
    GError* error = nullptr;
    core::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    core::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(port)));
    bool listening = soup_server_listen(impl.soup.get(), address.get(), static_cast<SoupServerListenOptions>(0), &error);
    if (listening) {
        GSList* uris = soup_server_get_uris(impl.soup.get());
        impl.port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    g_main_context_pop_thread_default(impl.context.get());
    if (!listening || impl.port <= 0) {
        std::string what = error ? error->message : "no port";
        g_clear_error(&error);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + what);
    }
    impl.guard = std::make_unique<AccessGuard>(core::random_hex(32), impl.port);

    soup_server_add_early_handler(impl.soup.get(), nullptr, &Impl::on_headers, &impl, nullptr);
    soup_server_add_handler(impl.soup.get(), nullptr, &Impl::on_request, &impl, nullptr);
    impl.subscription = events.subscribe([poster = impl.poster, &impl](const std::string& name, const nlohmann::json& payload) {
        auto* text = new std::string(event_frame(name, payload));
        std::shared_ptr<GBytes> frame(g_bytes_new_with_free_func(text->data(), text->size(),
                                                                 [](gpointer t) { delete static_cast<std::string*>(t); }, text),
                                      g_bytes_unref);
        // `impl` is only touched on the loop, and the loop runs only while the server exists.
        poster->post([&impl, frame] { impl.streams.publish(frame.get()); });
    });
}

BrowserServer::~BrowserServer() = default;

int BrowserServer::port() const { return impl_->port; }

const AccessGuard& BrowserServer::guard() const { return *impl_->guard; }

void BrowserServer::run() {
    g_main_context_push_thread_default(impl_->context.get());
    g_main_loop_run(impl_->loop.get());
    // Streams and connections end here, on the loop's thread.
    impl_->streams.close_all();
    soup_server_disconnect(impl_->soup.get());
    g_main_context_pop_thread_default(impl_->context.get());
}

void BrowserServer::stop() {
    // Posted rather than called, so a stop() before run() is not lost.
    impl_->poster->post([loop = impl_->loop.get()] { g_main_loop_quit(loop); });
}

}  // namespace kelvra::server
