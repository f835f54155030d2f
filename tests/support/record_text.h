#pragma once
// A record as JSON text shows it (and the storage estimate counts it): byte values written as
// arrays of numbers. Written independently of the engine's code.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvra::test {

inline nlohmann::json as_numbers(const nlohmann::json& v) {
    if (v.is_binary()) return nlohmann::json(std::vector<int>(v.get_binary().begin(), v.get_binary().end()));
    if (!v.is_structured()) return v;
    nlohmann::json out = v;
    for (auto it = out.begin(); it != out.end(); ++it) *it = as_numbers(*it);
    return out;
}

inline std::string record_text(const nlohmann::json& record) { return as_numbers(record).dump(); }

}  // namespace kelvra::test
