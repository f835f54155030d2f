#include "host_bridge/command_registry.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kelvra::host_bridge {

void CommandRegistry::add(const std::string& name, Handler handler) {
    std::lock_guard lock(mutex_);
    if (!handlers_.emplace(name, std::move(handler)).second)
        throw std::logic_error("command registered twice: " + name);
}

bool CommandRegistry::has(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return handlers_.count(name) != 0;
}

nlohmann::json CommandRegistry::call(const std::string& name, const nlohmann::json& args) const {
    Handler h;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(name);
        if (it == handlers_.end()) throw std::out_of_range("unregistered command: " + name);
        h = it->second;
    }
    return h(args);
}

std::vector<std::string> CommandRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [n, h] : handlers_) out.push_back(n);
    return out;
}

}  // namespace kelvra::host_bridge
