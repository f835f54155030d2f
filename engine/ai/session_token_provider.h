#pragma once
#include <optional>
#include <string>

namespace kelvra::ai {

// The access token of the current sign-in session, for the AI service's Authorization header.
// Sign-in supplies the real one; until then there is no session and requests go out anonymous.
class SessionTokenProvider {
public:
    virtual ~SessionTokenProvider() = default;
    virtual std::optional<std::string> access_token() const = 0;
};

class NoSession final : public SessionTokenProvider {
public:
    std::optional<std::string> access_token() const override { return std::nullopt; }
};

}  // namespace kelvra::ai
