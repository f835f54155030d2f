// Browser mode's HTTP server, run in-process and spoken to over raw loopback sockets: what a hostile
// or careless client can make it hold, and that nothing a client does stops it answering others.
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "server/access_guard.h"
#include "server/browser_server.h"
#include "storage/input_policy.h"
#include "support/temp_dir.h"

using namespace kelvra;
using nlohmann::json;

namespace {

constexpr int kIoTimeoutSeconds = 10;  // a blocked read fails the test instead of hanging it

std::optional<std::string_view> fake_assets(std::string_view path) {
    if (path == "index.html") return std::string_view("<html><head></head><body>app</body></html>");
    return std::nullopt;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;  // freed memory waits in the sanitizer's quarantine
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Resident memory of this process (server and test alike) in MiB.
double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// One client connection with blocking I/O and time-outs.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{kIoTimeoutSeconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }

    // False once the server stopped taking bytes (closed the connection or stalled).
    bool send_all(std::string_view data) {
        while (!data.empty()) {
            auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until `needle` is buffered; false on end of stream or time-out.
    bool read_until(std::string_view needle) {
        while (buffer_.find(needle) == std::string::npos)
            if (!fill()) return false;
        return true;
    }

    // One whole response (Content-Length, chunked or up to the end of the stream).
    std::optional<Response> read_response() {
        auto head = read_head();
        if (!head) return std::nullopt;
        Response& r = *head;
        if (r.header("transfer-encoding") == "chunked") {
            for (;;) {
                if (!read_until("\r\n")) return std::nullopt;
                auto eol = buffer_.find("\r\n");
                std::size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
                if (!read_bytes(eol + 2 + size + 2)) return std::nullopt;
                r.body += buffer_.substr(eol + 2, size);
                buffer_.erase(0, eol + 2 + size + 2);
                if (size == 0) return r;
            }
        }
        if (auto length = r.header("content-length"); !length.empty()) {
            std::size_t n = std::stoul(length);
            if (!read_bytes(n)) return std::nullopt;
            r.body = buffer_.substr(0, n);
            buffer_.erase(0, n);
            return r;
        }
        while (fill()) {
        }
        r.body = std::move(buffer_);
        return r;
    }

    // Status line and headers only (an event stream's body never ends).
    std::optional<Response> read_head() {
        if (!read_until("\r\n\r\n")) return std::nullopt;
        auto end = buffer_.find("\r\n\r\n");
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        Response r;
        r.status = std::stoi(head.substr(9, 3));
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos) {
            auto next = head.find("\r\n", pos + 2);
            auto line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            pos = next;
        }
        return r;
    }

    // Reads until the server closes; the number of bytes read, or nullopt on a time-out.
    std::optional<std::size_t> drain_to_end() {
        std::size_t total = buffer_.size();
        buffer_.clear();
        char chunk[1 << 16];
        for (;;) {
            auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) return total;
            if (n < 0) return errno == ECONNRESET ? std::optional<std::size_t>(total) : std::nullopt;
            total += static_cast<std::size_t>(n);
        }
    }

    std::string& buffer() { return buffer_; }

private:
    bool fill() {
        char chunk[1 << 16];
        auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool read_bytes(std::size_t n) {
        while (buffer_.size() < n)
            if (!fill()) return false;
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

class BrowserServerTest : public testing::Test {
protected:
    // A libsoup call we get wrong reports a critical and carries on; here it stops the test.
    BrowserServerTest() { g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL)); }

    test::TempDir dir;
    host_bridge::Engine engine{dir.path()};
    host_bridge::Router router{engine, fake_assets};
    server::BrowserServer server{router, engine.events(), 0};
    std::thread serving{[this] { server.run(); }};

    ~BrowserServerTest() override {
        server.stop();
        serving.join();
    }

    int port() const { return server.port(); }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
    std::string cookie() const { return std::string(server::AccessGuard::kCookieName) + "=" + server.guard().token(); }

    // A request as a browser on our page would send it, with `extra` header lines appended.
    std::string request_text(const std::string& method, const std::string& target, const std::string& body = "",
                             const std::string& extra = "") const {
        std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                        "\r\nCookie: " + cookie() + "\r\n";
        if (method == "POST") r += "Origin: " + origin() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return r + extra + "\r\n" + body;
    }

    std::optional<Response> exchange(const std::string& text) {
        Connection c(port());
        if (!c.send_all(text)) return std::nullopt;
        return c.read_response();
    }

    // The server still serves a command to a well-behaved client.
    void expect_answers_commands() {
        auto r = exchange(request_text("POST", "/ipc/app.info", "{}"));
        ASSERT_TRUE(r) << "no answer to a command";
        EXPECT_EQ(r->status, 200);
        EXPECT_TRUE(json::parse(r->body).is_object());
    }

    // Opens an event stream and reads its head.
    std::unique_ptr<Connection> open_events() {
        auto c = std::make_unique<Connection>(port());
        EXPECT_TRUE(c->send_all(request_text("GET", "/events")));
        auto head = c->read_head();
        EXPECT_TRUE(head) << "event stream did not open";
        if (head) {
            EXPECT_EQ(head->status, 200);
            EXPECT_EQ(head->header("content-type").rfind("text/event-stream", 0), 0u);
        }
        return c;
    }
};

}  // namespace

TEST_F(BrowserServerTest, EveryRequestIsCheckedThenRouted) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    const std::string token = server.guard().token();
    struct Case {
        const char* what;
        std::string text;
        int status;
    } cases[] = {
        {"no token", "GET / HTTP/1.1\r\n" + host + "\r\n", 401},
        {"no token, command", "POST /ipc/app.info HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", 401},
        {"no token, events", "GET /events HTTP/1.1\r\n" + host + "\r\n", 401},
        {"wrong token", "GET /?token=" + std::string(64, '0') + " HTTP/1.1\r\n" + host + "\r\n", 401},
        {"rebinding host", "GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port()) + "\r\nCookie: " + cookie() + "\r\n\r\n", 403},
        {"foreign origin", request_text("POST", "/ipc/app.info", "{}", "Origin: http://evil.example\r\n"), 403},
        {"cookie", request_text("GET", "/"), 200},
        {"own origin command", request_text("POST", "/ipc/app.info", "{}"), 200},
        {"unknown command", request_text("POST", "/ipc/app.nothing", "{}"), 403},
        {"command by GET", request_text("GET", "/ipc/app.info"), 405},
        {"unknown blob", request_text("GET", "/blob/nope"), 404},
    };
    for (const auto& c : cases) {
        auto r = exchange(c.text);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(r->body, "") << c.what;
        }
    }

    // The token in the address is traded for the cookie and dropped from the address.
    Connection c(port());
    ASSERT_TRUE(c.send_all("GET /guide?token=" + token + " HTTP/1.1\r\n" + host + "\r\n"));
    auto first = c.read_response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->header("location"), "/guide");
    EXPECT_EQ(first->header("set-cookie"), server.guard().cookie_header());
    EXPECT_EQ(first->header("referrer-policy"), "no-referrer");

    // The page learns it runs in browser mode; the router's headers come through.
    auto page = exchange(request_text("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<head><script>window.__KELVRA_SERVE__=true</script>"), std::string::npos);
    EXPECT_FALSE(page->header("content-security-policy").empty());
    EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");

    // Uploads round-trip byte for byte, names percent-decoded.
    std::string bytes("%PDF\0\r\n\xff", 8);
    auto up = exchange(request_text("POST", "/blob", bytes, "X-File-Name: a%20b.pdf\r\n"));
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200) << up->body;
    auto info = json::parse(up->body);
    EXPECT_EQ(info["name"], "a b.pdf");
    auto back = exchange(request_text("GET", "/blob/" + info["id"].get<std::string>()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, bytes);
}

// A request line or header block that never ends is cut off after a bounded amount, before the
// token is even looked at; the server keeps serving.
TEST_F(BrowserServerTest, EndlessRequestHeadsDoNotGrowTheServer) {
    constexpr std::size_t kFlood = std::size_t{200} << 20;
    const std::string header_line = "X-Filler: " + std::string(100, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string start;
        std::string repeat;
    } cases[] = {
        {"request line without a newline", "GET /", std::string(1 << 16, 'a')},
        {"headers without an end", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", [&] {
             std::string s;
             while (s.size() < (1u << 16)) s += header_line;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        Connection flood(port());
        ASSERT_TRUE(flood.send_all(c.start)) << c.what;
        std::size_t sent = 0;
        while (sent < kFlood && flood.send_all(c.repeat)) sent += c.repeat.size();
        EXPECT_LT(sent, kFlood) << c.what << ": the server took every byte";
        if (kMemoryIsMeasurable) {
            EXPECT_LT(resident_mib(), 150) << c.what;
        }
        expect_answers_commands();
    }
}

// Bodies larger than the biggest file the engine accepts are refused without being kept; the
// check holds for a declared length and for a chunked body that has none.
TEST_F(BrowserServerTest, OversizedBodiesAreRefused) {
    const std::uint64_t limit = core::app_config().security.maxFileSize;
    const std::string block(1 << 20, 'b');
    const std::string too_large = json{{"error", "File size must not exceed 100MB"}}.dump();

    const double before = resident_mib();
    {
        Connection c(port());
        std::string head = request_text("POST", "/blob", "");
        head.replace(head.find("Content-Length: 0"), 17, "Content-Length: " + std::to_string(limit + 1));
        ASSERT_TRUE(c.send_all(head));
        std::uint64_t sent = 0;
        while (sent <= limit && c.send_all(std::string_view(block).substr(0, std::min<std::uint64_t>(block.size(), limit + 1 - sent))))
            sent += std::min<std::uint64_t>(block.size(), limit + 1 - sent);
        auto r = c.read_response();
        ASSERT_TRUE(r) << "declared length";
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->body, too_large);
        if (kMemoryIsMeasurable) {
            EXPECT_LT(resident_mib() - before, 32) << "the refused body was kept";
        }
    }
    {
        Connection c(port());
        std::string head = request_text("POST", "/blob", "");
        head.replace(head.find("Content-Length: 0"), 17, "Transfer-Encoding: chunked");
        ASSERT_TRUE(c.send_all(head));
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", block.size());
        for (std::uint64_t sent = 0; sent <= limit; sent += block.size())
            ASSERT_TRUE(c.send_all(size_line) && c.send_all(block) && c.send_all("\r\n"));
        ASSERT_TRUE(c.send_all("0\r\n\r\n"));
        auto r = c.read_response();
        ASSERT_TRUE(r) << "chunked";
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->body, too_large);
    }
    expect_answers_commands();
}

// Event streams take no worker: however many tabs listen, commands are answered, and every
// stream gets every event in order.
TEST_F(BrowserServerTest, OpenEventStreamsDoNotStopCommands) {
    std::vector<std::unique_ptr<Connection>> streams;
    for (int i = 0; i < 9; ++i) streams.push_back(open_events());
    expect_answers_commands();

    for (int i = 0; i < 3; ++i) engine.events().publish("kelvra:test", json{{"n", i}});
    for (auto& s : streams) {
        ASSERT_TRUE(s->read_until("data: {\"n\":2}\n\n")) << "an event did not arrive";
        EXPECT_NE(s->buffer().find("event: kelvra:test\ndata: {\"n\":0}\n\n"), std::string::npos);
        EXPECT_LT(s->buffer().find("{\"n\":0}"), s->buffer().find("{\"n\":1}"));
    }
}

// A tab that stops reading is dropped once its queue passes the limit, instead of holding every
// later event in memory; a tab that reads gets them all.
TEST_F(BrowserServerTest, AStreamThatStopsReadingIsDropped) {
    auto stalled = open_events();
    auto reader = open_events();
    const std::string payload(1 << 16, 'p');
    constexpr int kEvents = 1024;  // 64 MiB, far more than socket buffers and the queue limit
    const double before = resident_mib();
    for (int i = 0; i < kEvents; ++i) {
        engine.events().publish("kelvra:test", json{{"n", i}, {"p", payload}});
        // In step with the reading tab, so only the stalled one can fall behind.
        ASSERT_TRUE(reader->read_until("{\"n\":" + std::to_string(i) + ",")) << "event " << i;
        reader->buffer().clear();
    }
    if (kMemoryIsMeasurable) {
        EXPECT_LT(resident_mib() - before, 48);
    }
    auto received = stalled->drain_to_end();
    ASSERT_TRUE(received) << "the stalled stream was never closed";
    EXPECT_LT(*received, static_cast<std::size_t>(kEvents) * payload.size() / 2);
    expect_answers_commands();
}

// Past the limit on streams the oldest one gives way (most likely a tab already gone).
TEST_F(BrowserServerTest, TheOldestStreamGivesWayPastTheLimit) {
    std::vector<std::unique_ptr<Connection>> streams;
    for (std::size_t i = 0; i <= server::BrowserServer::kMaxEventStreams; ++i) streams.push_back(open_events());
    EXPECT_TRUE(streams.front()->drain_to_end()) << "the oldest stream stayed open";
    engine.events().publish("kelvra:test", json{{"n", 1}});
    for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_TRUE(streams[i]->read_until("{\"n\":1}")) << i;
}
