#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/user_error.h"

namespace kelvra::host_bridge {

// An argument read in place, never copied (arguments may be large); null when absent.
inline const nlohmann::json& arg(const nlohmann::json& args, const char* key) {
    static const nlohmann::json absent;
    auto it = args.find(key);
    return it == args.end() ? absent : *it;
}

// A required text argument of a command; a missing or non-text value is the caller's error.
inline std::string text_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw UserError(std::string("Missing argument: ") + key);
    return it->get<std::string>();
}

}  // namespace kelvra::host_bridge
