#pragma once
#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/user_error.h"

// The one reader of command arguments. Every command reads its arguments (and the records inside
// them) through these, in place: nothing is copied but the scalars and texts asked for.
//
// One wording for the caller's errors:
//   "Missing argument: <key>"  a required argument is absent, null or of another type;
//   "Invalid argument: <key>"  an optional one is present with another type, a whole number does
//                              not fit its range, or an item of a list is not what the list holds.
// JSON null counts as absent. Whole numbers outside the int range are refused, never wrapped.
namespace kelvra::host_bridge {

[[noreturn]] inline void missing_argument(const char* key) { throw UserError(std::string("Missing argument: ") + key); }
[[noreturn]] inline void invalid_argument(const char* key) { throw UserError(std::string("Invalid argument: ") + key); }

// An argument read in place, never copied (arguments may be large); null when absent.
inline const nlohmann::json& arg(const nlohmann::json& args, const char* key) {
    static const nlohmann::json absent;
    auto it = args.find(key);
    return it == args.end() ? absent : *it;
}

// A value as an int, or nullopt when it is not a whole number in the int range.
inline std::optional<int> whole_number(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    } else if (!v.is_number_integer() || v.get<std::int64_t>() < INT_MIN || v.get<std::int64_t>() > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v.get<std::int64_t>());
}

// Text.
inline std::string text_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_string()) missing_argument(key);
    return v.get<std::string>();
}
inline std::optional<std::string> optional_text_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) invalid_argument(key);
    return v.get<std::string>();
}
inline std::string text_arg(const nlohmann::json& args, const char* key, std::string fallback) {
    return optional_text_arg(args, key).value_or(std::move(fallback));
}

// Numbers (any JSON number).
inline double number_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_number()) missing_argument(key);
    return v.get<double>();
}
inline double number_arg(const nlohmann::json& args, const char* key, double fallback) {
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_number()) invalid_argument(key);
    return v.get<double>();
}

// Whole numbers that fit an int.
inline int int_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_number_integer()) missing_argument(key);
    if (auto n = whole_number(v)) return *n;
    invalid_argument(key);
}
inline int int_arg(const nlohmann::json& args, const char* key, int fallback) {
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return fallback;
    if (auto n = whole_number(v)) return *n;
    invalid_argument(key);
}
// A record id (a database row id: 64 bits).
inline std::int64_t id_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_number_integer()) missing_argument(key);
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) invalid_argument(key);
    return v.get<std::int64_t>();
}
// A size in bytes: a whole number, not negative.
inline std::uint64_t byte_count_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_number_integer()) missing_argument(key);
    if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) invalid_argument(key);
    return v.get<std::uint64_t>();
}
// A page by its zero-based index ("pageIndex"); whether the document has it is the operation's check.
inline int page_index_arg(const nlohmann::json& args) { return int_arg(args, "pageIndex"); }

// Booleans.
inline bool flag_arg(const nlohmann::json& args, const char* key, bool fallback) {
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) invalid_argument(key);
    return v.get<bool>();
}

// Arrays, read in place. The optional form gives an empty array when absent.
inline const nlohmann::json& array_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_array()) missing_argument(key);
    return v;
}
inline const nlohmann::json& optional_array_arg(const nlohmann::json& args, const char* key) {
    static const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return empty;
    if (!v.is_array()) invalid_argument(key);
    return v;
}
// The items of a list, each a whole number that fits an int / each a text.
inline std::vector<int> int_items(const nlohmann::json& list, const char* key) {
    std::vector<int> out;
    for (const nlohmann::json& v : list) {
        auto n = whole_number(v);
        if (!n) invalid_argument(key);
        out.push_back(*n);
    }
    return out;
}
inline std::vector<std::string> text_items(const nlohmann::json& list, const char* key) {
    std::vector<std::string> out;
    for (const nlohmann::json& v : list) {
        if (!v.is_string()) invalid_argument(key);
        out.push_back(v.get<std::string>());
    }
    return out;
}
// An optional list of whole numbers; absent means empty.
inline std::vector<int> int_list_arg(const nlohmann::json& args, const char* key) {
    return int_items(optional_array_arg(args, key), key);
}
// An optional list of texts; absent means empty.
inline std::vector<std::string> text_list_arg(const nlohmann::json& args, const char* key) {
    return text_items(optional_array_arg(args, key), key);
}

// Objects, read in place. The optional form gives nullptr when absent.
inline const nlohmann::json& object_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (!v.is_object()) missing_argument(key);
    return v;
}
inline const nlohmann::json* optional_object_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json& v = arg(args, key);
    if (v.is_null()) return nullptr;
    if (!v.is_object()) invalid_argument(key);
    return &v;
}
// An item of the list `key` that must be an object.
inline const nlohmann::json& object_item(const nlohmann::json& item, const char* key) {
    if (!item.is_object()) invalid_argument(key);
    return item;
}

}  // namespace kelvra::host_bridge
