#include "core/json_text.h"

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

}  // namespace

json parse_json(std::string_view text) {
    json result;
    DepthLimitedBuilder builder(result);
    if (!json::sax_parse(text, &builder) || result.is_discarded()) return json(json::value_t::discarded);
    return result;
}

std::string json_text(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace kelvra::core
