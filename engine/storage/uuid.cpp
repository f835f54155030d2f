/*
 * Makes a UUID from 16 random bytes: two get their fixed bits, then the 32 hex digits are cut into
 * groups of 8, 4, 4, 4 and 12.
 */
#include "storage/uuid.h"

#include <array>
#include <cstdint>

#include "core/bytes.h"
#include "core/hex.h"
#include "core/random.h"

namespace kelvra::storage {

std::string random_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    core::random_bytes(b);
    // For example, 0xab becomes 0x4b.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    const std::string hex = core::to_hex(b);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
}

}  // namespace kelvra::storage
