#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kelvra::core {

// Engine → view notifications. Listeners are called on the publishing thread; front doors that
// need another thread (the GTK main loop) hop themselves.
class EventBus {
public:
    using Listener = std::function<void(const std::string& name, const nlohmann::json& payload)>;

    std::uint64_t subscribe(Listener listener);
    void unsubscribe(std::uint64_t id);
    // Delivers to every listener; a listener that throws is ignored (emission errors are discarded).
    void publish(const std::string& name, const nlohmann::json& payload);

private:
    std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace kelvra::core
