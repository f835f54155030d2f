#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::test {

// Sets or clears environment variables for the life of the object; the previous values come
// back when it goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

    ScopedEnv& set(const std::string& name, const std::string& value) {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnv& unset(const std::string& name) {
        save(name);
        unsetenv(name.c_str());
        return *this;
    }
    // No session bus: nothing the test does can reach a desktop keyring.
    ScopedEnv& without_session_bus() { return unset("DBUS_SESSION_BUS_ADDRESS").unset("XDG_RUNTIME_DIR"); }

private:
    void save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// For a fixture's first member: the environment has no session bus while the rest is built.
struct NoSessionBus {
    ScopedEnv env;
    NoSessionBus() { env.without_session_bus(); }
};

}  // namespace kelvra::test
