/*
 * Keeps commands by name and controls which calls may start. A call copies its entry under one
 * mutex, then passes an admission gate under another, and runs its handler with neither held.
 * Ordinary calls count themselves in and out, while an exclusive call closes the gate to newcomers
 * until it returns.
 */
#include "host_bridge/command_registry.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kelvra::host_bridge {

void CommandRegistry::insert(const std::string& name, Entry entry) {
    std::lock_guard lock(mutex_);
    if (!handlers_.emplace(name, std::move(entry)).second) throw std::logic_error("command registered twice: " + name);
}

void CommandRegistry::add(const std::string& name, Handler handler) { insert(name, Entry{std::move(handler), {}}); }

void CommandRegistry::add_exclusive(const std::string& name, ExclusiveHandler handler) {
    insert(name, Entry{{}, std::move(handler)});
}

bool CommandRegistry::has(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return handlers_.count(name) != 0;
}

// An exclusive handler must not call back in here: it would wait for a gate that opens only when
// it returns.
nlohmann::json CommandRegistry::call(const std::string& name, const nlohmann::json& args) const {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(name);
        if (it == handlers_.end()) throw std::out_of_range("unregistered command: " + name);
        entry = it->second;
    }
    std::unique_lock lock(admission_mutex_);
    admission_.wait(lock, [this] { return !exclusive_; });
    if (entry.exclusive) {
        // Calls admitted earlier may still be running at this point; the handler has to use `wait`
        // to see them out.
        exclusive_ = true;
        lock.unlock();
        struct Reopen {
            const CommandRegistry& r;
            ~Reopen() {
                std::lock_guard l(r.admission_mutex_);
                r.exclusive_ = false;
                r.admission_.notify_all();
            }
        } reopen{*this};
        // Returns false if calls are still running when the limit passes.
        WaitForOthers wait = [this](std::chrono::milliseconds limit) {
            std::unique_lock l(admission_mutex_);
            return admission_.wait_for(l, limit, [this] { return running_ == 0; });
        };
        return entry.exclusive(args, wait);
    }
    // Counted under the same lock as the gate check, so no exclusive call can start in between
    // unseen.
    ++running_;
    lock.unlock();
    struct Leave {
        const CommandRegistry& r;
        // Runs when the handler throws as well, so the count cannot stay raised.
        ~Leave() {
            std::lock_guard l(r.admission_mutex_);
            --r.running_;
            r.admission_.notify_all();
        }
    } leave{*this};
    return entry.handler(args);
}

std::vector<std::string> CommandRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [n, h] : handlers_) out.push_back(n);
    return out;
}

}  // namespace kelvra::host_bridge
