#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvra::ai {

// Runs callbacks at later times on one thread of its own: the queue's cooldown passes and the
// model registry's periodic sync. Callbacks run one at a time, outside the timer's lock.
class Timer {
public:
    using Clock = std::chrono::steady_clock;

    Timer();
    ~Timer();  // stops: pending callbacks are dropped, a running one is waited for
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::uint64_t schedule_after(std::chrono::milliseconds delay, std::function<void()> task);
    void cancel(std::uint64_t id);
    void cancel_all();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::uint64_t next_id_ = 1;
    // Ordered by due time, then by scheduling order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::thread thread_;
};

}  // namespace kelvra::ai
