#include "storage/record_bytes.h"

#include <stdexcept>

#include "storage/envelope.h"

namespace kelvra::storage {

using nlohmann::json;

ByteView::ByteView(const json& value) {
    if (value.is_binary()) {
        const auto& b = value.get_binary();
        view_ = std::span<const std::uint8_t>(b.data(), b.size());
        valid_ = true;
        return;
    }
    if (!value.is_array()) return;
    copy_.reserve(value.size());
    for (const auto& v : value) {
        if (!v.is_number_integer()) return;  // unsigned numbers are integers too
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > 255) return;
        copy_.push_back(static_cast<std::uint8_t>(n));
    }
    view_ = copy_;
    valid_ = true;
}

namespace {

std::string escape_token(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

void take(json& value, std::string& pointer, std::vector<RecordBytes>& out) {
    if (value.is_binary()) {
        out.push_back({pointer, std::move(value.get_binary())});
        value = nullptr;
        return;
    }
    if (!value.is_structured()) return;
    const auto length = pointer.size();
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            pointer += '/' + escape_token(it.key());
            take(it.value(), pointer, out);
            pointer.resize(length);
        }
    } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
            pointer += '/' + std::to_string(i);
            take(value[i], pointer, out);
            pointer.resize(length);
        }
    }
}

json as_numbers(const json::binary_t& bytes) {
    json out = json::array();
    auto& a = out.get_ref<json::array_t&>();
    a.reserve(bytes.size());
    for (auto b : bytes) a.emplace_back(b);
    return out;
}

// Builds the record from parser events. An array starts out as a binary value and takes numbers
// 0–255 as bytes; the first element of any other kind turns it into an ordinary array. When an
// object ends, its binary members become arrays again unless they are an envelope's iv, salt or
// data; an array inside an array, or at the top, becomes one when it ends.
class EarlierRecordBuilder final : public json::json_sax_t {
public:
    json root;

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool v) override { return add(json(v)); }
    bool number_integer(number_integer_t v) override {
        if (0 <= v && v <= 255 && pending_bytes()) return add_byte(static_cast<std::uint8_t>(v));
        return add(json(v));
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= 255 && pending_bytes()) return add_byte(static_cast<std::uint8_t>(v));
        return add(json(v));
    }
    bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
    bool string(string_t& v) override { return add(json(std::move(v))); }
    bool binary(binary_t& v) override { return add(json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        json& object = *stack_.back();
        stack_.pop_back();
        const bool envelope = isEncryptedEnvelope(object);
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto& k = it.key();
            if (it->is_binary() && !(envelope && (k == "iv" || k == "salt" || k == "data"))) *it = as_numbers(it->get_binary());
        }
        return true;
    }
    bool start_array(std::size_t) override { return open(json::binary({})); }
    bool end_array() override {
        json& array = *stack_.back();
        stack_.pop_back();
        if (array.is_binary() && (stack_.empty() || stack_.back()->is_array())) array = as_numbers(array.get_binary());
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw std::runtime_error(std::string("Invalid stored record: ") + e.what());
    }

private:
    bool pending_bytes() const { return !stack_.empty() && stack_.back()->is_binary(); }
    bool add_byte(std::uint8_t b) {
        stack_.back()->get_binary().push_back(b);
        return true;
    }
    // Places `v` in the open container (or as the root) and returns where it went.
    json* place(json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& top = *stack_.back();
        if (top.is_binary()) top = as_numbers(top.get_binary());  // not bytes after all
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool add(json v) {
        place(std::move(v));
        return true;
    }
    bool open(json container) {
        stack_.push_back(place(std::move(container)));
        return true;
    }

    // Containers being read, outermost first. A container's parent never changes while the
    // container is open, so the pointers stay valid.
    std::vector<json*> stack_;
    std::string key_;
};

}  // namespace

std::string pointer_to_field(std::string_view field) { return '/' + escape_token(field); }

std::vector<RecordBytes> take_bytes(json& record) {
    std::vector<RecordBytes> out;
    std::string pointer;
    take(record, pointer, out);
    return out;
}

std::size_t numbers_text_length(std::span<const std::uint8_t> bytes) {
    std::size_t n = 2 + (bytes.empty() ? 0 : bytes.size() - 1);  // brackets and commas
    for (auto b : bytes) n += b < 10 ? 1 : b < 100 ? 2 : 3;
    return n;
}

json parse_earlier_record(std::string_view text) {
    EarlierRecordBuilder builder;
    json::sax_parse(text, &builder);
    return std::move(builder.root);
}

}  // namespace kelvra::storage
