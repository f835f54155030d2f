#pragma once
// Commands called straight on the engine's registry, without the request surface.
#include <nlohmann/json.hpp>
#include <string>

#include "core/user_error.h"
#include "host_bridge/command_registry.h"

namespace kelvra::test {

// The user-facing error a command fails with, or "(no error)" when it succeeds.
inline std::string command_error(host_bridge::CommandRegistry& commands, const std::string& name,
                                 const nlohmann::json& args) {
    try {
        commands.call(name, args);
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace kelvra::test
