#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kelvra::host_bridge {

// Named engine operations `area.verb`, JSON in and JSON out. One registry serves every front door.
class CommandRegistry {
public:
    using Handler = std::function<nlohmann::json(const nlohmann::json& args)>;

    // Registering a name twice is a programming error.
    void add(const std::string& name, Handler handler);
    bool has(const std::string& name) const;
    // Throws std::out_of_range for an unregistered name; handler exceptions pass through.
    nlohmann::json call(const std::string& name, const nlohmann::json& args) const;
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
};

}  // namespace kelvra::host_bridge
