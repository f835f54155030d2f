#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/timer.h"
#include "core/cancellation.h"
#include "core/executor.h"
#include "core/user_error.h"

namespace kelvra::ai {

// How a queued caller learns that its request was cancelled: "Request aborted" while it
// waited, "Request was cancelled" once it had started.
class RequestCancelled : public UserError {
public:
    using UserError::UserError;
};

inline constexpr const char* kRequestAborted = "Request aborted";
inline constexpr const char* kRequestWasCancelled = "Request was cancelled";

struct EnqueueOptions {
    int priority = 0;            // higher runs first
    bool abort_previous = false;  // cancel a request with the same key before queueing this one
};

// The one queue of AI requests: priorities (arrival order kept among equals), a bound on running
// requests, a minimum gap between starts driven by a timer, and coalescing: a caller whose key
// is already waiting or running joins that request instead of sending another.
class RequestQueue {
public:
    using Execute = std::function<nlohmann::json(const core::CancellationToken&)>;
    using Result = std::shared_future<nlohmann::json>;

    struct Options {
        std::size_t max_concurrent = 2;
        std::chrono::milliseconds cooldown{500};
        // Called with (queue length, running count) after every change, under the queue's
        // lock: it must not call back into the queue.
        std::function<void(std::size_t, std::size_t)> on_queue_change;
    };
    struct Status {
        std::size_t queue_length = 0;
        std::size_t active_count = 0;
        std::size_t max_concurrent = 0;
    };

    explicit RequestQueue(Options options);
    RequestQueue() : RequestQueue(Options{}) {}
    ~RequestQueue();  // cancels everything and waits for running requests to end
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // `execute` runs on one of the queue's threads with the request's cancellation token. The
    // result fails with RequestCancelled when the request is cancelled, else with whatever
    // `execute` threw.
    Result enqueue(const std::string& id, Execute execute, EnqueueOptions options = {});
    bool abort(const std::string& id);
    void abort_all();
    Status status() const;
    bool is_request_pending(const std::string& id) const;
    // Cancels everything and refuses new requests (they fail with "Request was cancelled").
    void shutdown();

private:
    struct Entry;
    using EntryPtr = std::shared_ptr<Entry>;

    bool abort_locked(const std::string& id);
    void process_locked();
    void notify_locked();
    // Cancels every queued and running request; the caller holds mutex_.
    void abort_all_locked();
    void run(const EntryPtr& entry);

    Options options_;
    mutable std::mutex mutex_;
    std::deque<EntryPtr> queue_;
    std::vector<EntryPtr> running_;
    std::optional<Timer::Clock::time_point> last_start_;
    bool pass_scheduled_ = false;
    bool closed_ = false;
    Timer timer_;
    core::Executor workers_;  // last: its threads end before anything they use goes away
};

}  // namespace kelvra::ai
