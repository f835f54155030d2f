#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
    // Waits at most the given time for the calls already running to return; true when they all
    // did.
    using WaitForOthers = std::function<bool(std::chrono::milliseconds limit)>;
    using ExclusiveHandler = std::function<nlohmann::json(const nlohmann::json& args, const WaitForOthers& wait)>;

    // Registering a name twice is a programming error.
    void add(const std::string& name, Handler handler);
    // A command that runs alone (the data wipe): from its start to its end other calls wait
    // before they begin, and it can wait for the ones already running, after stopping their
    // work so that they end soon.
    void add_exclusive(const std::string& name, ExclusiveHandler handler);
    bool has(const std::string& name) const;
    // Throws std::out_of_range for an unregistered name; handler exceptions pass through.
    nlohmann::json call(const std::string& name, const nlohmann::json& args) const;
    std::vector<std::string> names() const;

private:
    struct Entry {
        Handler handler;
        ExclusiveHandler exclusive;
    };
    void insert(const std::string& name, Entry entry);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> handlers_;

    // Admission: ordinary calls run side by side; an exclusive call runs alone.
    mutable std::mutex admission_mutex_;
    mutable std::condition_variable admission_;
    mutable std::size_t running_ = 0;
    mutable bool exclusive_ = false;
};

}  // namespace kelvra::host_bridge
