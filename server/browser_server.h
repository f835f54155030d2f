#pragma once
#include <cstddef>
#include <memory>

namespace kelvra::core {
class EventBus;
}
namespace kelvra::host_bridge {
class Router;
}

namespace kelvra::server {

class AccessGuard;

// Browser mode's HTTP server: 127.0.0.1 only, every request checked by the AccessGuard, then
// handed to the Router; the engine's events go out as server-sent events on GET /events.
// Design and limits: docs/architecture.md, "Browser mode".
class BrowserServer {
public:
    // Binds 127.0.0.1:`port` (0: any free port); throws std::runtime_error when it cannot.
    BrowserServer(host_bridge::Router& router, core::EventBus& events, int port);
    ~BrowserServer();
    BrowserServer(const BrowserServer&) = delete;
    BrowserServer& operator=(const BrowserServer&) = delete;

    // Open event streams at most; a further one closes the oldest.
    static constexpr std::size_t kMaxEventStreams = 16;
    // Event bytes queued for one stream at most; a stream further behind is closed.
    static constexpr std::size_t kMaxQueuedEventBytes = std::size_t{8} << 20;

    int port() const;
    const AccessGuard& guard() const;

    // Serves on the calling thread until stop().
    void run();
    // From any thread, also before run() (which then returns at once).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::server
