#pragma once
// Byte values inside records. A record holds bytes (an envelope's iv, salt and ciphertext) as JSON
// binary values: one byte of memory per byte, where an array of numbers costs about sixteen. The
// database keeps them beside the record's text, as one BLOB per record (see database.h). As JSON
// text — the layout records have always had, and what the storage estimate counts — a byte value
// is an array of numbers 0–255.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::storage {

// The bytes of a stored byte value: a binary value (viewed, not copied) or an array of numbers
// 0–255 (records of the earlier text layout). Anything else is not a byte value.
class ByteView {
public:
    explicit ByteView(const nlohmann::json& value);
    bool valid() const { return valid_; }
    std::span<const std::uint8_t> bytes() const { return view_; }
    std::size_t size() const { return view_.size(); }

private:
    std::vector<std::uint8_t> copy_;  // an array's bytes
    std::span<const std::uint8_t> view_;
    bool valid_ = false;
};

// One binary value taken out of a record: where it was (a JSON pointer) and its bytes.
struct RecordBytes {
    std::string pointer;
    nlohmann::json::binary_t bytes;
};

// The JSON pointer of a record's top-level field: "/" and the name, "~" and "/" escaped.
std::string pointer_to_field(std::string_view field);

// Moves every binary value out of `record`, leaving null in its place, in document order.
std::vector<RecordBytes> take_bytes(nlohmann::json& record);

// The length in characters of `bytes` written as JSON text: "[37,80,68]".
std::size_t numbers_text_length(std::span<const std::uint8_t> bytes);

// Parses a record of the earlier text layout, where every byte value was an array of numbers.
// The iv, salt and data of an envelope (an object with "v": 2 and those three keys) become binary
// values, as a record written now holds them; every other array stays as it is. Arrays of small
// numbers are collected as bytes while they are read, so a large envelope never exists as a
// tree of numbers.
nlohmann::json parse_earlier_record(std::string_view text);

}  // namespace kelvra::storage
