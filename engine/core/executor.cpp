/*
 * Starts a fixed set of threads that take tasks from one locked queue and run them with the lock
 * released. Destruction sets the stop flag and joins, but workers leave only once the queue is
 * empty, so tasks already posted still run first.
 */
#include "core/executor.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/log.h"

namespace kelvra::core {

Executor::Executor(std::size_t threads) {
    // hardware_concurrency() may return 0 when unknown, which gives 2 threads.
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

Executor::~Executor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

void Executor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void Executor::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The predicate is checked before sleeping, so a task posted while every worker was
            // busy is not missed.
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            log_tagged("kelvra", std::string("a background task failed: ") + e.what());
        } catch (...) {
            log_tagged("kelvra", "a background task failed");
        }
    }
}

}  // namespace kelvra::core
