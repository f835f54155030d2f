/*
 * Keeps pending callbacks in a map sorted by due time and lets one thread sleep until the first is
 * due, take it out and run it. Scheduling wakes that thread, since the new entry may be due before
 * the one it waits for. After each wait the loop reads the map afresh, so entries cancelled
 * meanwhile are simply gone.
 */
#include "ai/timer.h"

namespace kelvra::ai {

Timer::Timer() : thread_([this] { run(); }) {}

Timer::~Timer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

std::uint64_t Timer::schedule_after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    auto id = next_id_++;
    if (stopping_) return id;
    tasks_.emplace(std::make_pair(Clock::now() + delay, id), std::move(task));
    cv_.notify_all();
    return id;
}

void Timer::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return;
        }
    }
}

void Timer::cancel_all() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void Timer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto due = tasks_.begin()->first.first;
        if (Clock::now() < due) {
            cv_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // Unlocked so that the task itself may schedule or cancel; its own id is already out of
        // the map.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace kelvra::ai
