/*
 * Keeps listeners by ascending id and calls them in that order, on a copy of the list.
 */
#include "core/event_bus.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace kelvra::core {

std::uint64_t EventBus::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    auto id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void EventBus::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void EventBus::publish(const std::string& name, const nlohmann::json& payload) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        // Copied so that listeners may subscribe or unsubscribe without deadlock; one removed
        // after this point can still get this event.
        for (auto& [id, l] : listeners_) targets.push_back(l);
    }
    for (auto& l : targets) {
        try {
            l(name, payload);
        } catch (...) {
        }
    }
}

}  // namespace kelvra::core
