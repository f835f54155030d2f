#include "core/json_text.h"

#include "core/utf8.h"

namespace kelvra::core {

namespace {

using nlohmann::json;

// The library's tree builder with a depth count in front: returning false from a start event ends
// the parse at once.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& result) : builder_(result, /*allow_exceptions=*/false) {}

    bool null() { return builder_.null(); }
    bool boolean(bool v) { return builder_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return builder_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return builder_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return builder_.number_float(v, s); }
    bool string(json::string_t& v) { return builder_.string(v); }
    bool binary(json::binary_t& v) { return builder_.binary(v); }
    bool start_object(std::size_t n) { return enter() && builder_.start_object(n); }
    bool key(json::string_t& v) { return builder_.key(v); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && builder_.start_array(n); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& e) {
        return builder_.parse_error(position, last_token, e);
    }

private:
    bool enter() { return ++depth_ <= kMaxJsonDepth; }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t depth_ = 0;
};

// `value` with every string and key made valid UTF-8 by core::valid_utf8.
json with_valid_text(const json& value) {
    switch (value.type()) {
        case json::value_t::string:
            return valid_utf8(value.get_ref<const std::string&>());
        case json::value_t::array: {
            json out = json::array();
            for (const auto& item : value) out.push_back(with_valid_text(item));
            return out;
        }
        case json::value_t::object: {
            json out = json::object();
            for (const auto& [key, item] : value.items()) out[valid_utf8(key)] = with_valid_text(item);
            return out;
        }
        default:
            return value;
    }
}

}  // namespace

json parse_json(std::string_view text) {
    json result;
    DepthLimitedBuilder builder(result);
    if (!json::sax_parse(text, &builder) || result.is_discarded()) return json(json::value_t::discarded);
    return result;
}

std::string json_text(const json& value, int indent) {
    // Text is nearly always valid, so the tree is copied only when the strict dump finds it is not;
    // the library's own replacement would count bad bytes by another rule than core::utf8.
    try {
        return value.dump(indent, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
        return with_valid_text(value).dump(indent, ' ', false, json::error_handler_t::strict);
    }
}

std::string string_member(const json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace kelvra::core
