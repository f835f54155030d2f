#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace kelvra::core {

// The engine's one SHA-256: fed in pieces, read once as 64 lower-case hex digits.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t len);
    std::string hex();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
};

// SHA-256 of `bytes`, as hex.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace kelvra::core
