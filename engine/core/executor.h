#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvra::core {

// A fixed pool of worker threads running queued tasks in arrival order. A task that throws is
// logged and dropped; its worker carries on (an exception leaving a thread would end the process).
class Executor {
public:
    explicit Executor(std::size_t threads = 0);  // 0: one per core, at least 2
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void post(std::function<void()> task);
    std::size_t size() const { return workers_.size(); }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kelvra::core
